// Index: Structure reader, Entry parsers, parse_kubeconfig, File paths, File reading and merging,
// read_kubeconfig, Lookups.
#include "sources/kube/kubeconfig.h"

#include <fcntl.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <sstream>

#include "sources/kube/text_codec.h"

namespace quorvil {
namespace {

namespace fs = std::filesystem;

// [SECTION] Structure reader

// A structure fault; caught at the top and turned into the reader's error.
struct StructureError {
  std::string detail;
};

// Every structure problem leaves through this throw, so the parsers below need no error returns;
// parse_kubeconfig catches it. The message joins the place and the expected form, as in
// "users[0].user.token: expected a string", and leaves the offending value out.
[[noreturn]] void fault(const std::string& where, const std::string& what) {
  throw StructureError{where + ": " + what};
}

// Typed access to one mapping, with its path ("users[0].user") for messages.
class Fields {
 public:
  // An absent or null node is accepted and then behaves like an empty mapping: has() answers false
  // and the getters return empty values. An empty kubeconfig text therefore parses to an empty
  // Kubeconfig rather than an error. Only a scalar or a list in place of a mapping is a fault.
  Fields(const YAML::Node& node, std::string where) : node_(node), where_(std::move(where)) {
    if (node_ && !node_.IsNull() && !node_.IsMap()) fault(where_, "expected a mapping");
  }

  bool has(const char* key) const {
    // The order of the tests matters: yaml-cpp throws when a scalar is indexed by key or when a
    // missing key's node is asked for its type. A key written without a value counts as absent.
    return node_ && node_.IsMap() && get(key) && !get(key).IsNull();
  }
  std::string at(const char* key) const { return where_ + "." + key; }

  std::string text(const char* key) const {
    if (!has(key)) return {};
    const YAML::Node v = get(key);
    if (!v.IsScalar()) fault(at(key), "expected a string");
    // This is the scalar as written, without type conversion, so an unquoted 12345 or true is
    // accepted as a string.
    return v.Scalar();
  }

  bool flag(const char* key) const {
    if (!has(key)) return false;
    try {
      // The conversion also accepts YAML spellings such as yes and off. Its own exception is
      // replaced by a fault because only that carries the key's path.
      return get(key).as<bool>();
    } catch (const YAML::Exception&) {
      fault(at(key), "expected a boolean");
    }
  }

  std::vector<std::string> texts(const char* key) const {
    std::vector<std::string> out;
    if (!has(key)) return out;
    const YAML::Node v = get(key);
    if (!v.IsSequence()) fault(at(key), "expected a list");
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (!v[i].IsScalar()) fault(at(key) + "[" + std::to_string(i) + "]", "expected a string");
      out.push_back(v[i].Scalar());
    }
    return out;
  }

  // Base64 content of a *-data field.
  std::string data(const char* key) const {
    const std::string encoded = text(key);
    if (encoded.empty()) return {};
    auto decoded = decode_base64_data(encoded);
    if (!decoded) fault(at(key), "not valid base64");
    return std::move(*decoded);
  }

  // The value of `key`, or an invalid node when absent or null.
  YAML::Node node(const char* key) const {
    return has(key) ? get(key) : YAML::Node(YAML::NodeType::Undefined);
  }

 private:
  // Const access: yaml-cpp's non-const operator[] would add the key.
  YAML::Node get(const char* key) const { return static_cast<const YAML::Node&>(node_)[key]; }

  // Copying a YAML::Node copies a handle to shared data, so passing Fields around does not
  // duplicate the document.
  YAML::Node node_;
  std::string where_;
};

// [SECTION] Entry parsers

std::string resolve(const std::string& path, const fs::path& folder) {
  // An empty path stays empty, since joining it would turn an unset field into the folder itself.
  // With the folder /home/dev/.kube, "../ca.pem" becomes /home/dev/ca.pem. The normalising works
  // on the text alone and does not consult the file system.
  if (path.empty()) return path;
  const fs::path p(path);
  if (p.is_absolute() || folder.empty()) return path;
  return (folder / p).lexically_normal().string();
}

KubeCluster parse_cluster(const Fields& f, const fs::path& folder) {
  KubeCluster c;
  c.server = f.text("server");
  c.certificate_authority = resolve(f.text("certificate-authority"), folder);
  c.certificate_authority_data = f.data("certificate-authority-data");
  c.insecure_skip_tls_verify = f.flag("insecure-skip-tls-verify");
  c.tls_server_name = f.text("tls-server-name");
  c.proxy_url = f.text("proxy-url");
  return c;
}

ExecPluginConfig parse_exec(const Fields& f, const fs::path& folder) {
  ExecPluginConfig e;
  e.api_version = f.text("apiVersion");
  e.command = f.text("command");
  if (e.command.empty()) fault(f.at("command"), "missing");
  // Only a command containing a slash is taken as a path: "./bin/login" is placed under the
  // kubeconfig's folder, while a bare "login" is kept as it stands, so that it is not mistaken for
  // a file there.
  if (e.command.find('/') != std::string::npos) e.command = resolve(e.command, folder);
  e.args = f.texts("args");
  const YAML::Node env = f.node("env");
  if (env && !env.IsSequence()) fault(f.at("env"), "expected a list");
  for (std::size_t i = 0; env && i < env.size(); ++i) {
    const Fields var(env[i], f.at("env") + "[" + std::to_string(i) + "]");
    e.env.emplace_back(var.text("name"), var.text("value"));
  }
  e.install_hint = f.text("installHint");
  e.provide_cluster_info = f.flag("provideClusterInfo");
  e.interactive_mode = f.text("interactiveMode");
  return e;
}

KubeUser parse_user(const Fields& f, const fs::path& folder) {
  KubeUser u;
  u.token = f.text("token");
  u.token_file = resolve(f.text("tokenFile"), folder);
  u.username = f.text("username");
  u.password = f.text("password");
  u.client_certificate = resolve(f.text("client-certificate"), folder);
  u.client_certificate_data = f.data("client-certificate-data");
  u.client_key = resolve(f.text("client-key"), folder);
  u.client_key_data = f.data("client-key-data");
  if (f.has("exec")) u.exec = parse_exec(Fields(f.node("exec"), f.at("exec")), folder);
  if (f.has("auth-provider")) {
    const Fields provider(f.node("auth-provider"), f.at("auth-provider"));
    u.auth_provider = provider.text("name");
    // A non-empty auth_provider is what shows that the section exists, so a provider without a
    // name needs a placeholder to remain noticeable.
    if (u.auth_provider.empty()) u.auth_provider = "unnamed";
  }
  u.impersonate = f.text("as");
  u.impersonate_uid = f.text("as-uid");
  u.impersonate_groups = f.texts("as-groups");
  const YAML::Node extra = f.node("as-user-extra");
  if (extra) {
    if (!extra.IsMap()) fault(f.at("as-user-extra"), "expected a mapping");
    const Fields extras(extra, f.at("as-user-extra"));
    for (const auto& kv : extra) {
      const std::string key = kv.first.as<std::string>();
      // The loop supplies the key names and the typed reader fetches the values, so a wrong value
      // is reported with its full path. An entry "scopes: [a, b]" gives scopes two values; a key
      // with a null value is kept with an empty list.
      u.impersonate_extra[key] = extras.texts(key.c_str());
    }
  }
  return u;
}

KubeContextBody parse_context(const Fields& f) {
  KubeContextBody c;
  c.cluster = f.text("cluster");
  c.user = f.text("user");
  if (f.has("namespace")) c.namespace_name = f.text("namespace");
  return c;
}

// Calls `each(fields of the body, name)` for every entry of a named list.
template <typename Each>
void for_each_entry(const Fields& top, const char* list, const char* body, Each each) {
  const YAML::Node entries = top.node(list);
  // A missing or null list is the same as an empty one, so a file may define, say, only users and
  // leave the rest to the files it is merged with.
  if (!entries) return;
  if (!entries.IsSequence()) fault(list, "expected a list");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string where = std::string(list) + "[" + std::to_string(i) + "]";
    const Fields entry(entries[i], where);
    const std::string name = entry.text("name");
    // A missing body is passed on as nullopt instead of being dropped, and the callback decides
    // what it means. In parse_kubeconfig a cluster or user then gets default values, while a
    // context keeps its name with no body.
    each(name, entry.has(body) ? std::optional<Fields>(Fields(entry.node(body), entry.at(body)))
                               : std::nullopt);
  }
}

// [SECTION] parse_kubeconfig

// The reader's own words without what some of them quote from the text (an escape,
// a unicode number, a key): a kubeconfig holds tokens and keys, and its errors are
// shown and logged. The position says where to look.
std::string yaml_summary(const std::string& msg) {
  // "unknown escape character: q" is cut to "unknown escape character". A message without the
  // separator is kept whole, because find then returns npos.
  return msg.substr(0, msg.find(": "));
}

std::string fmt_yaml_error(const YAML::Exception& e) {
  std::string out = "failed to parse kubeconfig YAML: " + yaml_summary(e.msg);
  if (!e.mark.is_null()) {
    out += " at line " + std::to_string(e.mark.line + 1) + " column " +
           std::to_string(e.mark.column + 1);
  }
  return out;
}

Error structure_error(const std::string& detail) {
  return Error("the structure of the parsed kubeconfig is invalid: " + detail);
}

}  // namespace

Result<Kubeconfig> parse_kubeconfig(const std::string& text, const fs::path& folder) {
  YAML::Node root;
  try {
    root = YAML::Load(text);
  } catch (const YAML::Exception& e) {
    return Error(fmt_yaml_error(e));
  }
  Kubeconfig out;
  try {
    const Fields top(root, "kubeconfig");
    out.kind = top.text("kind");
    out.api_version = top.text("apiVersion");
    out.current_context = top.text("current-context");
    for_each_entry(
        top, "clusters", "cluster",
        [&](const std::string& name, const std::optional<Fields>& body) {
          out.clusters.push_back({name, body ? parse_cluster(*body, folder) : KubeCluster{}});
        });
    for_each_entry(top, "users", "user",
                   [&](const std::string& name, const std::optional<Fields>& body) {
                     out.users.push_back({name, body ? parse_user(*body, folder) : KubeUser{}});
                   });
    for_each_entry(
        top, "contexts", "context",
        [&](const std::string& name, const std::optional<Fields>& body) {
          out.contexts.push_back({name, body ? std::optional(parse_context(*body)) : std::nullopt});
        });
  } catch (const StructureError& e) {
    return structure_error(e.detail);
  } catch (const YAML::Exception& e) {
    // This catches what the typed getters do not turn into a fault, for example a list used as a
    // key under as-user-extra, which fails in the conversion to a string.
    return structure_error(yaml_summary(e.msg));
  }
  return out;
}

// [SECTION] File paths

Result<std::vector<fs::path>> kubeconfig_paths(const KubeEnv& env) {
  std::vector<fs::path> paths;
  if (env.kubeconfig) {
    std::stringstream list(*env.kubeconfig);
    std::string entry;
    while (std::getline(list, entry, ':')) {
      // Empty entries are dropped, so "/a/config::/b/config" gives two paths. A value of only
      // colons gives none and falls through to the default under the home folder, which is
      // otherwise not added to a given list.
      if (!entry.empty()) paths.emplace_back(entry);
    }
  }
  if (!paths.empty()) return paths;
  if (!env.home || env.home->empty()) return Error("failed to find the path of kubeconfig");
  paths.push_back(fs::path(*env.home) / ".kube" / "config");
  return paths;
}

namespace {

// [SECTION] File reading and merging

Error read_error(const fs::path& path, const std::string& why) {
  return Error("failed to read kubeconfig from '" + quoted_path(path.string()) + "': " + why);
}

// One file's bytes, decoded; nullopt when there is no such file.
Result<std::optional<std::string>> read_file_text(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Only a missing file is reported as nullopt, which read_kubeconfig skips. Any other failure,
  // such as denied permission, is an error and stops the whole read.
  if (fd < 0 && errno == ENOENT) return std::optional<std::string>();
  if (fd < 0) return read_error(path, std::strerror(errno));
  std::string bytes;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The number is saved first because close() may overwrite errno.
      const int error = errno;  // a folder, or a failing disk
      ::close(fd);
      return read_error(path, std::strerror(error));
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Decoding waits for the complete content, since a multi-byte character may be split between two
  // reads.
  auto text = decode_kubeconfig_text(bytes);
  if (!text) return read_error(path, text.error().message());
  return std::optional<std::string>(std::move(*text));
}

// Appends `next` (a later file) to `into`: names already present stay as they are.
Result<void> merge_into(Kubeconfig& into, Kubeconfig next) {
  if (!next.kind.empty()) {
    if (!into.kind.empty() && into.kind != next.kind)
      return Error("kubeconfigs with mismatching kind cannot be merged");
    if (into.kind.empty()) into.kind = next.kind;
  }
  if (!next.api_version.empty()) {
    if (!into.api_version.empty() && into.api_version != next.api_version) {
      return Error("kubeconfigs with mismatching api version cannot be merged");
    }
    if (into.api_version.empty()) into.api_version = next.api_version;
  }
  if (into.current_context.empty()) into.current_context = next.current_context;
  auto append = [](auto& mine, auto& theirs) {
    // The set holds only the names present before this file and does not grow in the loop. Names
    // repeated within the later file are thus all appended, and the lookups return the first.
    std::set<std::string> known;
    for (const auto& e : mine) known.insert(e.name);
    for (auto& e : theirs) {
      if (known.count(e.name) == 0) mine.push_back(std::move(e));
    }
  };
  append(into.clusters, next.clusters);
  append(into.users, next.users);
  append(into.contexts, next.contexts);
  return {};
}

}  // namespace

// [SECTION] read_kubeconfig

Result<Kubeconfig> read_kubeconfig(const KubeEnv& env) {
  // On success the list holds at least one path, which the use of paths->front() below relies on.
  auto paths = kubeconfig_paths(env);
  if (!paths) return paths.error();
  Kubeconfig merged;
  bool first = true;
  for (const auto& path : *paths) {
    auto text = read_file_text(path);
    if (!text) return text.error();
    // A listed file that does not exist is skipped, as kubectl does: a
    // KUBECONFIG shared between machines often names files that only some of
    // them have.
    if (!*text) continue;
    // Relative paths are resolved here, against each file's own folder, because after merging an
    // entry no longer shows which file it came from.
    auto one = parse_kubeconfig(**text, path.parent_path());
    if (!one) return read_error(path, one.error().message());
    if (first) {
      // The first file found is taken over whole. It has the highest precedence, as merge_into
      // only fills gaps and adds new names.
      merged = std::move(*one);
      first = false;
      continue;
    }
    if (auto merged_ok = merge_into(merged, std::move(*one)); !merged_ok) return merged_ok.error();
  }
  // Not one of them exists: the same error as a missing default file.
  if (first) return read_error(paths->front(), std::strerror(ENOENT));
  return merged;
}

// [SECTION] Lookups

const NamedContext* Kubeconfig::find_context(const std::string& name) const {
  // The result points into the vector, so it stays valid only while the Kubeconfig lives and its
  // contexts are not changed; the other two lookups work alike. An unknown name gives nullptr.
  for (const auto& c : contexts) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

const NamedCluster* Kubeconfig::find_cluster(const std::string& name) const {
  for (const auto& c : clusters) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

const NamedUser* Kubeconfig::find_user(const std::string& name) const {
  for (const auto& u : users) {
    if (u.name == name) return &u;
  }
  return nullptr;
}

}  // namespace quorvil
