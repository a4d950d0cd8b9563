// The kubeconfig reader: which files, encodings, merging, paths, fields and
// the reader's error texts; and the text helpers it stands on.
//
// Index: Text helpers, File discovery, Encodings; merging; paths, Fields, Errors.
#include "sources/kube/kubeconfig.h"

#include <gtest/gtest.h>

#include "sources/kube/text_codec.h"
#include "support/temp_dir.h"

namespace quorvil {
namespace kubeconfig_test {

using testing::TempDir;

// [SECTION] Text helpers

TEST(TextCodec, Rfc3339) {
  using namespace std::chrono;
  // Each row pairs a text with the instant it must parse to. A zone offset is subtracted to reach
  // UTC: 04:04:05.000001+01:00 is 03:04:05.000001Z, one microsecond past the first row, and
  // 01:34:05-01:30 gains an hour and a half to land on 03:04:05Z again.
  struct Case {
    const char* text;
    // Microseconds since the Unix epoch; nullopt marks a text the parser must refuse, such as one
    // without a zone or with a day its month lacks.
    std::optional<long long> unix_micros;
  } cases[] = {
      {"2024-01-02T03:04:05Z", 1704164645000000LL},
      {"2024-01-02t03:04:05z", 1704164645000000LL},
      {"2024-01-02T03:04:05.25Z", 1704164645250000LL},
      {"2024-01-02T04:04:05.000001+01:00", 1704164645000001LL},
      {"2024-01-02T01:34:05-01:30", 1704164645000000LL},
      {"2024-01-02 03:04:05Z", 1704164645000000LL},
      {"2024-01-02T03:04:05", std::nullopt},
      {"2024-13-02T03:04:05Z", std::nullopt},
      {"2024-02-30T03:04:05Z", std::nullopt},
      {"2024-01-02T03:04:05.Z", std::nullopt},
      {"2024-01-02T03:04:05Zjunk", std::nullopt},
      {"", std::nullopt},
  };
  // A 64-bit clock that counts nanoseconds ends in the year 2262, so this valid time does not fit.
  // The parser is expected to clamp to the latest time point rather than overflow or refuse the
  // text.
  EXPECT_EQ(parse_rfc3339_time("2999-01-01T00:00:00Z"),
            std::chrono::system_clock::time_point::max());
  for (const auto& c : cases) {
    const auto t = parse_rfc3339_time(c.text);
    // Once both sides agree on having a value, a parsed time guarantees that the row holds a
    // number, so the dereference below is valid.
    ASSERT_EQ(t.has_value(), c.unix_micros.has_value()) << c.text;
    if (t) {
      // The tick of system_clock depends on the platform, so both sides are compared in
      // microseconds.
      EXPECT_EQ(duration_cast<microseconds>(t->time_since_epoch()).count(), *c.unix_micros)
          << c.text;
    }
  }
}

TEST(TextCodec, Base64) {
  EXPECT_EQ(decode_base64_data("aGVsbG8="), "hello");
  // A line break inside the data is skipped, whereas a character outside the alphabet, as in the
  // '$' row below, fails the whole decode.
  EXPECT_EQ(decode_base64_data("aGVs\nbG8h"), "hello!");
  EXPECT_EQ(decode_base64_data(""), "");
  EXPECT_FALSE(decode_base64_data("a$b="));
  EXPECT_EQ(base64_encode("hello"), "aGVsbG8=");
  // The explicit length of 3 matters: the data begins with a zero byte, so a string built from the
  // bare literal would be empty and the round trip would prove nothing.
  EXPECT_EQ(decode_base64_data(base64_encode(std::string("\0\xff\x10", 3))),
            std::string("\0\xff\x10", 3));
}

// Rows with zero bytes pass their length explicitly, because the literal would otherwise end at
// the first zero. "k: ü" in UTF-16 is a two-byte mark and four two-byte units, hence 10. The
// three-byte row leaves a single byte after its mark, half a unit, and must fail.
TEST(TextCodec, DecodesByteOrderMarks) {
  struct Case {
    std::string bytes;
    // The decoded text without its mark when ok is true, otherwise the complete error message.
    std::string text_or_error;
    bool ok;
  } cases[] = {
      {"plain: ü", "plain: ü", true},
      {"\xEF\xBB\xBFwith bom", "with bom", true},
      {std::string("\xFF\xFEk\0:\0 \0\xFC\0", 10), "k: ü", true},
      {std::string("\xFE\xFF\0k\0:\0 \0\xFC", 10), "k: ü", true},
      {std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80", true},  // surrogate pair
      {"bad \xC3", "Invalid UTF-8", false},
      {"\xEF\xBB\xBF bad \xFF", "Invalid UTF-8 BOM", false},
      {std::string("\xFF\xFEk", 3), "Invalid UTF-16 LE", false},
      {std::string("\xFF\xFE\x00\xD8", 4), "Invalid UTF-16 LE", false},  // lone surrogate
      {std::string("\xFE\xFF\xDC\x00", 4), "Invalid UTF-16 BE", false},
  };
  for (const auto& c : cases) {
    auto r = decode_kubeconfig_text(c.bytes);
    ASSERT_EQ(r.ok(), c.ok) << c.text_or_error;
    EXPECT_EQ(r ? *r : r.error().message(), c.text_or_error);
  }
}

// [SECTION] File discovery

TEST(Kubeconfig, Paths) {
  KubeEnv env;
  env.home = "/home/u";
  auto def = kubeconfig_paths(env);
  ASSERT_TRUE(def);
  EXPECT_EQ(*def, std::vector<std::filesystem::path>{"/home/u/.kube/config"});

  // With nothing but separators every entry is empty, which counts as no list at all, so the
  // default under home is used.
  env.kubeconfig = "::";
  EXPECT_EQ(*kubeconfig_paths(env), std::vector<std::filesystem::path>{"/home/u/.kube/config"});

  // Empty entries between and after the colons are dropped and the order is kept. Home is still
  // set here, yet its default file is not added to an explicit list.
  env.kubeconfig = "/a:/b::/c:";
  EXPECT_EQ(*kubeconfig_paths(env), (std::vector<std::filesystem::path>{"/a", "/b", "/c"}));

  // Neither a list nor a home folder is set, so there is nothing to build a path from and the
  // lookup itself fails.
  KubeEnv none;
  auto missing = kubeconfig_paths(none);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "failed to find the path of kubeconfig");
}

// The home folder exists but is empty, so the default path is found and the failure comes from
// reading it. The message carries the path in double quotes inside single ones.
TEST(Kubeconfig, MissingDefaultFile) {
  TempDir home;
  KubeEnv env;
  env.home = home.path().string();
  auto r = read_kubeconfig(env);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "failed to read kubeconfig from '\"" + home.path().string() +
                                     "/.kube/config\"': No such file or directory");
}

TEST(Kubeconfig, QuotedPathEscapes) {
  // Quotes are put around the path, and each backslash or double quote inside it gains a
  // backslash.
  EXPECT_EQ(quoted_path(R"(C:\a "b")"), R"("C:\\a \"b\"")");
}

// [SECTION] Encodings; merging; paths

TEST(Kubeconfig, ReadsUtf16FileWithMark) {
  TempDir dir;
  const std::string yaml = "contexts:\n- name: ctx-ü\n  context: {cluster: c}\n";
  std::string utf16 = "\xFF\xFE";
  // Every character here is below U+0100, so UTF-16 LE is the byte and a zero.
  for (std::size_t i = 0; i < yaml.size(); ++i) {
    // Where plain char is signed, the byte 0xC3 would be negative and never equal the constant
    // below, so the comparison needs the unsigned value.
    unsigned char c = static_cast<unsigned char>(yaml[i]);
    if (c == 0xC3) {  // the two bytes of "ü"
      utf16 += '\xFC';
      // Steps over the second UTF-8 byte of the "ü", which would otherwise be written as a
      // character of its own.
      ++i;
    } else {
      utf16 += static_cast<char>(c);
    }
    // The high byte of the unit, written last because the mark announced little endian; both
    // branches above wrote only the low byte.
    utf16 += '\0';
  }
  KubeEnv env;
  env.kubeconfig = dir.write("config", utf16);
  auto r = read_kubeconfig(env);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->contexts.size(), 1u);
  EXPECT_EQ(r->contexts[0].name, "ctx-ü");
}

TEST(Kubeconfig, MergesFilesFirstNameWins) {
  TempDir dir;
  // This file repeats "dup" within itself and sets no current context, so the merge has to keep
  // both entries and take the current context from the second file.
  const std::string a = dir.write("a/config", R"(
apiVersion: v1
kind: Config
clusters:
- name: shared
  cluster: {server: "https://from-a", certificate-authority: ca.pem}
contexts:
- name: one
  context: {cluster: shared, user: u}
- name: dup
  context: {cluster: shared, namespace: first}
- name: dup
  context: {cluster: shared, namespace: second}
users:
- name: u
  user: {tokenFile: tokens/t}
)");
  // Its "shared" and "one" clash with names from the first file and must lose; "three" has a name
  // but no context mapping.
  const std::string b = dir.write("b/config", R"(
apiVersion: v1
current-context: two
clusters:
- name: shared
  cluster: {server: "https://from-b"}
- name: only-b
  cluster: {server: "https://b", certificate-authority: /abs/ca.pem}
contexts:
- name: two
  context: {cluster: only-b}
- name: one
  context: {cluster: only-b}
- name: three
)");
  KubeEnv env;
  env.kubeconfig = a + ":" + b;
  auto r = read_kubeconfig(env);
  ASSERT_TRUE(r) << r.error().message();
  std::vector<std::string> names;
  for (const auto& c : r->contexts) names.push_back(c.name);
  // The first file gives one, dup, dup. From the second, "one" is dropped because an earlier file
  // has it, while "two" and "three" are appended. Names are only weighed between files, so the
  // repeated "dup" survives.
  EXPECT_EQ(names, (std::vector<std::string>{"one", "dup", "dup", "two", "three"}));
  EXPECT_EQ(r->current_context, "two");
  EXPECT_EQ(r->find_cluster("shared")->cluster.server, "https://from-a");
  EXPECT_EQ(r->find_context("one")->context->cluster, "shared");
  // A lookup by name returns the earliest of the repeated entries.
  EXPECT_EQ(r->find_context("dup")->context->namespace_name, "first");
  // An entry without a context body still stays in the list, so code that uses a found context
  // must check that the body is present.
  EXPECT_FALSE(r->find_context("three")->context);
  // Relative paths count from the folder of the file that holds them.
  EXPECT_EQ(r->find_cluster("shared")->cluster.certificate_authority,
            (dir.path() / "a/ca.pem").string());
  // An absolute path is left as written.
  EXPECT_EQ(r->find_cluster("only-b")->cluster.certificate_authority, "/abs/ca.pem");
  EXPECT_EQ(r->find_user("u")->user.token_file, (dir.path() / "a/tokens/t").string());
}

// Each later file conflicts with the first in exactly one field and leaves the other out, so each
// error can only come from the field it names. A field that one file omits is no conflict: the
// merge test above joins a file that has a kind with one that has none.
TEST(Kubeconfig, MismatchedKindOrVersionCannotMerge) {
  TempDir dir;
  const std::string a = dir.write("a", "kind: Config\napiVersion: v1\n");
  const std::string b = dir.write("b", "kind: Other\n");
  const std::string c = dir.write("c", "apiVersion: v2\n");
  KubeEnv env;
  env.kubeconfig = a + ":" + b;
  EXPECT_EQ(read_kubeconfig(env).error().message(),
            "kubeconfigs with mismatching kind cannot be merged");
  env.kubeconfig = a + ":" + c;
  EXPECT_EQ(read_kubeconfig(env).error().message(),
            "kubeconfigs with mismatching api version cannot be merged");
}

// [SECTION] Fields

TEST(Kubeconfig, ReadsEveryField) {
  const std::string yaml = R"(
clusters:
- name: c
  cluster:
    server: https://k8s.example:6443/prefix
    certificate-authority-data: aGVsbG8=
    insecure-skip-tls-verify: true
    tls-server-name: api.internal
    proxy-url: http://proxy:3128
users:
- name: u
  user:
    token: tok
    username: name
    password: pw
    client-certificate-data: Y2VydA==
    client-key: keys/k.pem
    as: admin
    as-groups: [g1, g2]
    as-uid: "42"
    as-user-extra: {scopes: [a, b]}
    exec:
      apiVersion: client.authentication.k8s.io/v1
      command: ./bin/plugin
      args: [get-token, --x]
      env: [{name: A, value: "1"}]
      installHint: install it
      provideClusterInfo: true
      interactiveMode: Never
- name: p
  user:
    auth-provider: {name: gcp, config: {}}
contexts:
- name: x
  context: {cluster: c, user: u, namespace: team-a}
)";
  // The second argument is the folder that relative paths count from. Nothing is opened here, so
  // /cfg and the files named in the text need not exist.
  auto r = parse_kubeconfig(yaml, "/cfg");
  ASSERT_TRUE(r) << r.error().message();
  const auto& c = r->find_cluster("c")->cluster;
  EXPECT_EQ(c.server, "https://k8s.example:6443/prefix");
  // Fields ending in -data are stored already decoded from base64, not as they appear in the YAML.
  EXPECT_EQ(c.certificate_authority_data, "hello");
  EXPECT_TRUE(c.insecure_skip_tls_verify);
  EXPECT_EQ(c.tls_server_name, "api.internal");
  EXPECT_EQ(c.proxy_url, "http://proxy:3128");
  const auto& u = r->find_user("u")->user;
  EXPECT_EQ(u.token, "tok");
  EXPECT_EQ(u.username, "name");
  EXPECT_EQ(u.password, "pw");
  EXPECT_EQ(u.client_certificate_data, "cert");
  EXPECT_EQ(u.client_key, "/cfg/keys/k.pem");
  EXPECT_EQ(u.impersonate, "admin");
  EXPECT_EQ(u.impersonate_groups, (std::vector<std::string>{"g1", "g2"}));
  EXPECT_EQ(u.impersonate_uid, "42");
  EXPECT_EQ(u.impersonate_extra.at("scopes"), (std::vector<std::string>{"a", "b"}));
  ASSERT_TRUE(u.exec);
  // A command that contains a slash is a path, so it is joined to the config's folder and its "./"
  // is removed.
  EXPECT_EQ(u.exec->command, "/cfg/bin/plugin");
  EXPECT_EQ(u.exec->args, (std::vector<std::string>{"get-token", "--x"}));
  EXPECT_EQ(u.exec->env, (std::vector<std::pair<std::string, std::string>>{{"A", "1"}}));
  EXPECT_EQ(u.exec->install_hint, "install it");
  EXPECT_TRUE(u.exec->provide_cluster_info);
  EXPECT_EQ(u.exec->interactive_mode, "Never");
  // Only the provider's name is compared here; its config mapping is empty.
  EXPECT_EQ(r->find_user("p")->user.auth_provider, "gcp");
  EXPECT_EQ(r->find_context("x")->context->namespace_name, "team-a");
}

// A bare command name must not be joined to /cfg, or the plugin would no longer be found through
// the search path.
TEST(Kubeconfig, CommandWithoutSlashStaysForPathSearch) {
  auto r = parse_kubeconfig("users:\n- name: u\n  user:\n    exec: {apiVersion: v, command: aws}\n",
                            "/cfg");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->users[0].user.exec->command, "aws");
}

TEST(Kubeconfig, EmptyFileHasNoContexts) {
  // An empty document and a key without a value both count as empty. That differs from a value of
  // the wrong type, which the structure test below expects to be refused.
  for (const char* text : {"", "\n", "# only a comment\n", "contexts: []\n", "contexts:\n"}) {
    auto r = parse_kubeconfig(text, "/");
    ASSERT_TRUE(r) << text << ": " << r.error().message();
    EXPECT_TRUE(r->contexts.empty());
  }
}

// [SECTION] Errors

TEST(Kubeconfig, StructureAndSyntaxErrors) {
  // The error is the expected beginning of the message. For the syntax case it stops before the
  // YAML parser's own detail; structure errors name the place by key and list index, as in
  // users[0].user.exec.command.
  struct Case {
    const char* yaml;
    const char* error;
  } cases[] = {
      {"clusters: [a: b", "failed to parse kubeconfig YAML: "},
      {"just text",
       "the structure of the parsed kubeconfig is invalid: kubeconfig: expected a mapping"},
      {"clusters: {}",
       "the structure of the parsed kubeconfig is invalid: clusters: expected a list"},
      {"clusters:\n- name: c\n  cluster: {insecure-skip-tls-verify: maybe}",
       "the structure of the parsed kubeconfig is invalid: "
       "clusters[0].cluster.insecure-skip-tls-verify: "
       "expected a boolean"},
      {"users:\n- name: u\n  user: {client-key-data: '%%%'}",
       "the structure of the parsed kubeconfig is invalid: users[0].user.client-key-data: not "
       "valid base64"},
      {"contexts:\n- name: [x]",
       "the structure of the parsed kubeconfig is invalid: contexts[0].name: expected a string"},
      {"users:\n- name: u\n  user: {exec: {apiVersion: v}}",
       "the structure of the parsed kubeconfig is invalid: users[0].user.exec.command: missing"},
  };
  for (const auto& c : cases) {
    auto r = parse_kubeconfig(c.yaml, "/");
    ASSERT_FALSE(r) << c.yaml;
    // Searching backwards from position 0 can only match at the start, so a result of 0 means the
    // message begins with the expected text.
    EXPECT_EQ(r.error().message().rfind(c.error, 0), 0u) << r.error().message();
  }
}

// A file that exists but cannot be read or decoded fails the whole call, even when another file in
// the list is good. Only absent files may be skipped, which is why the second row reports the bad
// file and not the absent one.
TEST(Kubeconfig, UnreadableFileInTheList) {
  TempDir dir;
  const std::string good = dir.write("good", "contexts: []\n");
  const std::string bad = dir.write("bad", "x: \xFF\n");
  const std::string folder = (dir.path() / "folder").string();
  std::filesystem::create_directories(folder);
  struct Case {
    std::string list;
    std::string error;
  } cases[] = {
      {good + ":" + bad, "failed to read kubeconfig from '\"" + bad + "\"': Invalid UTF-8"},
      {bad + ":" + (dir.path() / "absent").string(),
       "failed to read kubeconfig from '\"" + bad + "\"': Invalid UTF-8"},
      {good + ":" + folder, "failed to read kubeconfig from '\"" + folder + "\"': Is a directory"},
  };
  for (const auto& c : cases) {
    KubeEnv env;
    env.kubeconfig = c.list;
    auto r = read_kubeconfig(env);
    ASSERT_FALSE(r) << c.list;
    EXPECT_EQ(r.error().message(), c.error);
  }
}

// Files of KUBECONFIG that do not exist are skipped and the rest merged; with
// none left, the first missing one is reported as a missing default file is.
TEST(Kubeconfig, MissingFilesInTheListAreSkipped) {
  TempDir dir;
  // The successful rows all include this file, so the loop can check the same current context and
  // namespace for each of them.
  const std::string real = dir.write("real.yaml", R"(
current-context: b
contexts:
- name: a
  context: {cluster: c}
- name: b
  context: {cluster: c, namespace: team-b}
)");
  const std::string other =
      dir.write("other.yaml", "contexts:\n- name: z\n  context: {cluster: c}\n");
  const std::string missing = (dir.path() / "missing.yaml").string();
  const std::string dangling = (dir.path() / "dangling.yaml").string();
  // The link exists but its target is never created, so opening it reports a missing file and it
  // must be treated like one.
  std::filesystem::create_symlink(dir.path() / "gone.yaml", dangling);
  struct Case {
    std::string list;
    std::vector<std::string> contexts;  // empty: the error below
    std::string error;
  } cases[] = {
      {missing + ":" + real, {"a", "b"}, ""},
      {real + ":" + missing, {"a", "b"}, ""},
      {missing + ":" + real + ":" + dangling + ":" + other, {"a", "b", "z"}, ""},
      {missing,
       {},
       "failed to read kubeconfig from '\"" + missing + "\"': No such file or directory"},
      {dangling + "::" + missing,
       {},
       "failed to read kubeconfig from '\"" + dangling + "\"': No such file or directory"},
  };
  // Third row traced: the missing file and the dangling link are skipped, a and b come from the
  // real file, then z from the other one, giving a, b, z.
  for (const auto& c : cases) {
    KubeEnv env;
    env.kubeconfig = c.list;
    // Home is set so that a wrong fall back to its default file would show: the error would then
    // name .kube/config instead of the first missing entry of the list.
    env.home = dir.path().string();
    auto r = read_kubeconfig(env);
    if (c.contexts.empty()) {
      ASSERT_FALSE(r) << c.list;
      EXPECT_EQ(r.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(r) << c.list << ": " << r.error().message();
    std::vector<std::string> names;
    for (const auto& ctx : r->contexts) names.push_back(ctx.name);
    EXPECT_EQ(names, c.contexts) << c.list;
    EXPECT_EQ(r->current_context, "b") << c.list;
    EXPECT_EQ(r->find_context("b")->context->namespace_name, "team-b") << c.list;
  }
}

}  // namespace kubeconfig_test
}  // namespace quorvil
