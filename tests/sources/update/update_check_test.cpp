// The update check: address, request body, reply decoding and the system proxy
// as pure functions, then the whole check against a fake update service over
// real TLS on loopback (exact request, replies, proxy, a service that never
// answers).
//
// Index: Address, Request body, Reply decoding, System proxy, Against the service,
// Unconfigured and unsafe addresses, A silent service.
#include "sources/update/update_check.h"

#include <gtest/gtest.h>

#include <atomic>

#include "support/connect_proxy.h"
#include "support/fake_api_server.h"
#include "support/test_certs.h"

namespace quorvil {
namespace update_check_test {

using namespace std::chrono_literals;
using testing::FakeApiServer;
using testing::ScriptedReply;
using testing::TestPki;

// Stands in for the machine's own platform text, so the exact request bytes are the same wherever
// the test runs. It holds no quote or backslash, which lets
// SendsTheExactRequestAndDeliversTheReply paste it into the expected JSON unescaped.
constexpr const char* kPlatform = "Linux 6.1.0-test (Test OS 1)";

// A target that trusts the fake service and sees no proxy variables.
UpdateCheckTarget target_for(const FakeApiServer& server, const HttpEngine& engine) {
  // Starting from the built-in target keeps every field not set below as the program has it, such
  // as the version that the exact-body test expects.
  UpdateCheckTarget t = UpdateCheckTarget::built_in(engine.handle());
  t.base_url = server.url();
  t.platform_text = [] { return std::string(kPlatform); };
  // Clears what built_in() may have read from the environment, so a proxy set on the test machine
  // cannot divert the request. Tests that want a proxy fill in single fields after this call.
  t.proxy_env = {};
  t.tls.ca_pem = TestPki::shared().ca.cert_pem;
  return t;
}

// The result starts as an error, so a check that delivers nothing reads as failed and not as an
// empty reply.
struct CheckOutcome {
  Result<UpdateCheckResponse> result = Error("no result");
  int on_update_calls = 0;
};

// Runs one check and waits for its promise. The runtime must outlive the engine, as the
// application's log source outlives its update checker: the engine's thread may still
// hold the runtime's executor for a moment after the reply has reached the task.
CheckOutcome run_check(Runtime& runtime, UpdateCheckTarget target,
                       std::optional<Uuid> device_id = std::nullopt) {
  // The counter is shared with the callback because the task may still hold the callback after
  // this function has returned, for example when the wait below runs out.
  auto calls = std::make_shared<std::atomic<int>>(0);
  auto promise = spawn_update_check(
      runtime, std::move(target), [calls] { ++*calls; }, device_id);
  // EXPECT and not ASSERT, since a fatal assertion needs a function that returns void. After a
  // timeout the code goes on, and the caller sees the "no result" error.
  EXPECT_EQ(promise.wait_for(10s), OneshotStatus::Ready);
  CheckOutcome out;
  if (auto value = promise.try_take()) out.result = std::move(*value);
  // Read once, right after the promise is ready. The tests that expect 1 here therefore rely on
  // the callback running before the reply is delivered.
  out.on_update_calls = calls->load();
  return out;
}

// The dereference needs a well-formed literal. The same text is spelled out in the expected
// bodies, so change them together.
Uuid fixed_id() {
  return *parse_uuid("0f8fad5b-d9cb-469f-a165-70867728950e");
}

// [SECTION] Address

TEST(UpdateCheckAddress, BaseSlashPath) {
  EXPECT_EQ(web_api_url("https://example.test", "api/update"), "https://example.test/api/update");
  EXPECT_EQ(web_api_url("https://example.test/", "api/update"), "https://example.test/api/update");
  // Both trailing slashes go and a single one is put back, while the base's own path "/v2" stays.
  EXPECT_EQ(web_api_url("https://example.test/v2//", "api/update"),
            "https://example.test/v2/api/update");
  // Compares the two forms only with each other, so it holds whichever service the build names.
  EXPECT_EQ(web_api_url("api/update"), web_api_url(update_service_base(), "api/update"));
}

// Looks only at the target's fields and sends nothing. The version literal is repeated in the
// exact request test, so a version change touches both.
TEST(UpdateCheckAddress, BuiltInTarget) {
  HttpEngine engine;
  const UpdateCheckTarget t = UpdateCheckTarget::built_in(engine.handle());
  EXPECT_EQ(t.version, "1.6.0");
  EXPECT_EQ(t.base_url, update_service_base());
  ASSERT_TRUE(t.platform_text);
  // rfind with position 0 can match only at the start, which makes it a prefix check. The rest of
  // the text depends on the machine.
  EXPECT_EQ(t.platform_text().rfind("Linux ", 0), 0u);
  EXPECT_TRUE(t.tls.ca_pem.empty());
  EXPECT_FALSE(t.tls.insecure_skip_verify);
}

// [SECTION] Request body

TEST(UpdateCheckBody, ExactBytesInMemberOrder) {
  // The second piece uses the delimiter j because the text contains a closing parenthesis followed
  // by a quote, which would end a plain raw string early.
  EXPECT_EQ(update_request_body(fixed_id(), "1.6.0", "Windows 10.0.22631 (Workstation)"),
            R"({"device_id":"0f8fad5b-d9cb-469f-a165-70867728950e","version":"1.6.0",)"
            R"j("platform":"Windows 10.0.22631 (Workstation)"})j");
  // A missing device id is sent as the nil UUID; the member is not left out.
  EXPECT_EQ(update_request_body(std::nullopt, "1.6.0", "Unknown Windows"),
            R"({"device_id":"00000000-0000-0000-0000-000000000000","version":"1.6.0",)"
            R"("platform":"Unknown Windows"})");
}

TEST(UpdateCheckBody, EscapesQuotesAndReplacesBrokenText) {
  EXPECT_EQ(
      update_request_body(std::nullopt, "1", "a\"b\\c"),
      R"({"device_id":"00000000-0000-0000-0000-000000000000","version":"1","platform":"a\"b\\c"})");
  // Byte FF never occurs in UTF-8. It is replaced by U+FFFD, whose bytes are EF BF BD, so the body
  // remains valid UTF-8 and the text around it is kept.
  const std::string body = update_request_body(std::nullopt, "1", "bad \xff byte");
  EXPECT_NE(body.find("\"platform\":\"bad \xEF\xBF\xBD byte\""), std::string::npos) << body;
}

// [SECTION] Reply decoding

TEST(UpdateCheckReply, DecodingTable) {
  // The rows fix these rules: "current" must be a string, "msg" may be missing or null, and
  // unknown members are skipped whatever their type. A repeated "current" or "msg" refuses the
  // reply, but only at the top level: the nested object that holds "current" twice is skipped like
  // any other value. Text after the closing brace also refuses it.
  struct Case {
    const char* body;
    std::optional<UpdateCheckResponse> reply;  // nullopt: an error
  } cases[] = {
      {R"({"current":"1.7.0"})", UpdateCheckResponse{"1.7.0", std::nullopt}},
      {R"({"current":"1.7.0","msg":null})", UpdateCheckResponse{"1.7.0", std::nullopt}},
      {R"({"current":"1.7.0","msg":"Please update"})",
       UpdateCheckResponse{"1.7.0", "Please update"}},
      {R"({"msg":"x","extra":[1,{"a":2}],"current":"2.0.0","more":null})",
       UpdateCheckResponse{"2.0.0", "x"}},
      {R"({"current":"1.7.0","nested":{"current":"9","current":"9"}})",
       UpdateCheckResponse{"1.7.0", std::nullopt}},
      {R"({"current":""})", UpdateCheckResponse{"", std::nullopt}},
      {R"({"msg":"no version"})", std::nullopt},
      {R"({"current":"1.7.0","current":"1.8.0"})", std::nullopt},
      {R"({"current":"1.7.0","msg":"a","msg":"b"})", std::nullopt},
      {R"({"current":170})", std::nullopt},
      {R"({"current":null})", std::nullopt},
      {R"({"current":"1.7.0","msg":5})", std::nullopt},
      {R"(["current","1.7.0"])", std::nullopt},
      {R"("1.7.0")", std::nullopt},
      {"<html><body>502 Bad Gateway</body></html>", std::nullopt},
      {"", std::nullopt},
      {R"({"current":"1.7.0"} trailing)", std::nullopt},
      {"{\"current\":\"\xff\"}", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto r = parse_update_response(c.body);
    if (c.reply) {
      ASSERT_TRUE(r.ok()) << c.body << ": " << r.error().message();
      EXPECT_EQ(*r, *c.reply) << c.body;
    } else {
      ASSERT_FALSE(r.ok()) << c.body;
      // Only the start of the message is fixed; details may follow it.
      EXPECT_EQ(r.error().message().rfind(kUpdateReplyUndecodableText, 0), 0u)
          << r.error().message();
    }
  }
}

TEST(UpdateCheckReply, TextsAreBounded) {
  // The version's limit is inclusive. A version of exactly kMaxReplyVersionBytes is kept whole,
  // and the extra 7 in the last literal below makes it one byte too long. It is then refused, not
  // cut as a message is, since a shortened version would name a different one.
  const std::string longest_version(kMaxReplyVersionBytes, '7');
  const auto kept = parse_update_response(R"({"current":")" + longest_version + R"("})");
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(kept->current, longest_version);
  EXPECT_FALSE(parse_update_response(R"({"current":")" + longest_version + R"(7"})").ok());

  // A long message is cut between characters: "é" is two bytes, and the
  // bound falls inside the last one.
  std::string message(kMaxReplyMessageBytes - 1, 'a');
  message += "\u00e9\u00e9";
  const auto cut = parse_update_response(R"({"current":"1.7.0","msg":")" + message + R"("})");
  ASSERT_TRUE(cut.ok());
  ASSERT_TRUE(cut->msg.has_value());
  // The first "é" takes up bytes kMaxReplyMessageBytes - 1 and kMaxReplyMessageBytes, counted from
  // 0. A cut at the bound would keep half of it, so the whole character goes and one byte less
  // than the bound is left.
  EXPECT_EQ(*cut->msg, std::string(kMaxReplyMessageBytes - 1, 'a'));
}

// The document is well-formed JSON, so its depth is the only reason to refuse it. The nesting sits
// in an unknown member, which shows that skipped values are limited too. A parser that used a
// stack frame for each of the 100000 levels could overflow the stack here.
TEST(UpdateCheckReply, DeepNestingIsRefusedWithoutRecursion) {
  const std::string deep =
      R"({"current":"1","x":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_FALSE(parse_update_response(deep).ok());
}

// [SECTION] System proxy

TEST(UpdateCheckProxy, VariablesAndNoProxyList) {
  struct Case {
    // The first two values are the proxy variables, and the first wins when both are set. The last
    // two are the exemption lists: with "other.org" in the third, the "example.com" in the fourth
    // is not looked at, and the proxy is used.
    UpdateProxyEnv env;
    // An exemption covers a domain and its subdomains at label borders: "example.com" and
    // ".example.com" both match updates.example.com, but "ample.com" does not. Case is ignored,
    // commas and spaces separate entries, and the port and the IPv6 brackets are not part of the
    // compared host. A text that is no URL matches no exemption, so it keeps the proxy.
    const char* url;
    // An empty text means a direct connection.
    const char* proxy;
  } cases[] = {
      {{}, "https://updates.example.com/api/update", ""},
      {{"http://upper:3128", "http://lower:3128", {}, {}},
       "https://updates.example.com/x",
       "http://upper:3128"},
      {{"", "http://lower:3128", {}, {}}, "https://updates.example.com/x", "http://lower:3128"},
      {{{}, "http://lower:3128", {}, {}}, "https://updates.example.com/x", "http://lower:3128"},
      {{"", "", {}, {}}, "https://updates.example.com/x", ""},
      {{"http://p:1", {}, "example.com", {}}, "https://updates.example.com/x", ""},
      {{"http://p:1", {}, ".example.com", {}}, "https://updates.example.com/x", ""},
      {{"http://p:1", {}, "EXAMPLE.COM", {}}, "https://Updates.Example.com/x", ""},
      {{"http://p:1", {}, "ample.com", {}}, "https://updates.example.com/x", "http://p:1"},
      {{"http://p:1", {}, "other.org, localhost  updates.example.com", {}},
       "https://updates.example.com/x",
       ""},
      {{"http://p:1", {}, "*", {}}, "https://updates.example.com/x", ""},
      {{"http://p:1", {}, "", "example.com"}, "https://updates.example.com/x", ""},
      {{"http://p:1", {}, "other.org", "example.com"},
       "https://updates.example.com/x",
       "http://p:1"},
      {{"http://p:1", {}, "127.0.0.1", {}}, "https://127.0.0.1:8443/x", ""},
      {{"http://p:1", {}, "::1", {}}, "https://[::1]:8443/x", ""},
      {{"http://p:1", {}, "example.com", {}}, "not a url", "http://p:1"},
  };
  for (const auto& c : cases) EXPECT_EQ(system_proxy_for(c.url, c.env), c.proxy) << c.url;
}

// [SECTION] Against the service

TEST(UpdateCheckService, SendsTheExactRequestAndDeliversTheReply) {
  FakeApiServer server;
  server.route("POST", "/api/update", ScriptedReply::json(R"({"current":"1.7.0","msg":"New!"})"));
  // Locals are destroyed in reverse order, so declaring the runtime first makes it outlive the
  // engine, as run_check needs.
  Runtime runtime;
  HttpEngine engine;
  for (const std::optional<Uuid>& id : {std::optional<Uuid>(fixed_id()), std::optional<Uuid>()}) {
    const CheckOutcome out = run_check(runtime, target_for(server, engine), id);
    ASSERT_TRUE(out.result.ok()) << out.result.error().full_text();
    EXPECT_EQ(*out.result, (UpdateCheckResponse{"1.7.0", "New!"}));
    EXPECT_EQ(out.on_update_calls, 1);
  }
  const auto requests = server.requests();
  // Each run_check waits for its reply before the next one starts, so the requests are recorded in
  // the order of the ids.
  ASSERT_EQ(requests.size(), 2u);
  const std::string id_texts[] = {"0f8fad5b-d9cb-469f-a165-70867728950e",
                                  "00000000-0000-0000-0000-000000000000"};
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& r = requests[i];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/api/update");
    EXPECT_EQ(r.body, R"({"device_id":")" + id_texts[i] + R"(","version":"1.6.0","platform":")" +
                          kPlatform + R"("})");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    // nullopt means that the header is absent, not that it is empty.
    EXPECT_EQ(r.header("User-Agent"), std::nullopt);
    EXPECT_EQ(r.header("Authorization"), std::nullopt);
  }
}

TEST(UpdateCheckService, RepliesWhateverTheirStatus) {
  struct Case {
    const char* name;
    ScriptedReply reply;
    // The body alone decides: a 500 with a valid body is a reply, while the 502 page fails because
    // HTML does not decode.
    std::optional<UpdateCheckResponse> expected;  // nullopt: an error
  } cases[] = {
      {"only current", ScriptedReply::json(R"({"current":"1.6.1"})"),
       UpdateCheckResponse{"1.6.1", {}}},
      {"msg null", ScriptedReply::json(R"({"current":"1.6.1","msg":null})"),
       UpdateCheckResponse{"1.6.1", {}}},
      {"status 500 with a valid body", ScriptedReply::json(R"({"current":"2.0.0","msg":"m"})", 500),
       UpdateCheckResponse{"2.0.0", "m"}},
      {"current missing", ScriptedReply::json(R"({"msg":"m"})"), std::nullopt},
      {"repeated current", ScriptedReply::json(R"({"current":"1","current":"2"})"), std::nullopt},
      {"HTML error page",
       [] {
         ScriptedReply r = ScriptedReply::json("<html><body>Bad gateway</body></html>", 502);
         r.content_type = "text/html";
         return r;
       }(),
       std::nullopt},
      {"connection closed", ScriptedReply::close(), std::nullopt},
  };
  Runtime runtime;
  HttpEngine engine;
  for (const auto& c : cases) {
    // A new server for each case, so only that case's route can answer. The runtime and the engine
    // are shared by all cases.
    FakeApiServer server;
    server.route("POST", "/api/update", c.reply);
    const CheckOutcome out = run_check(runtime, target_for(server, engine));
    if (c.expected) {
      ASSERT_TRUE(out.result.ok()) << c.name << ": " << out.result.error().full_text();
      EXPECT_EQ(*out.result, *c.expected) << c.name;
      EXPECT_EQ(out.on_update_calls, 1) << c.name;
    } else {
      EXPECT_FALSE(out.result.ok()) << c.name;
      EXPECT_EQ(out.on_update_calls, 0) << c.name;
    }
  }
}

TEST(UpdateCheckService, VerifiesTheServiceCertificate) {
  FakeApiServer server;
  server.route("POST", "/api/update", ScriptedReply::json(R"({"current":"1.7.0"})"));
  Runtime runtime;
  HttpEngine engine;
  UpdateCheckTarget t = target_for(server, engine);
  t.tls.ca_pem.clear();  // the system's roots do not know the test authority
  const CheckOutcome out = run_check(runtime, std::move(t));
  EXPECT_FALSE(out.result.ok());
  EXPECT_EQ(out.on_update_calls, 0);
  // The handshake fails before the request is written, so the service never sees the body.
  EXPECT_TRUE(server.requests().empty());
}

TEST(UpdateCheckService, GoesThroughTheSystemProxyUnlessExempted) {
  FakeApiServer server;
  server.route("POST", "/api/update", ScriptedReply::json(R"({"current":"1.7.0"})"));
  testing::FakeConnectProxy proxy;
  Runtime runtime;
  HttpEngine engine;

  UpdateCheckTarget via_proxy = target_for(server, engine);
  // target_for left the other proxy variable unset, so the lower-case one is used.
  via_proxy.proxy_env.https_proxy_lower = proxy.url();
  ASSERT_TRUE(run_check(runtime, std::move(via_proxy)).result.ok());
  ASSERT_EQ(proxy.tunnels().size(), 1u);
  // The proxy is asked for host and port only. The certificate is still checked against the test
  // authority through the tunnel.
  EXPECT_EQ(proxy.tunnels()[0].target, "127.0.0.1:" + std::to_string(server.port()));

  UpdateCheckTarget exempted = target_for(server, engine);
  exempted.proxy_env.https_proxy_upper = proxy.url();
  exempted.proxy_env.no_proxy_lower = "localhost,127.0.0.1";
  ASSERT_TRUE(run_check(runtime, std::move(exempted)).result.ok());
  // The tunnel count stays at 1 while the server has seen two requests, so the second one went
  // directly.
  EXPECT_EQ(proxy.tunnels().size(), 1u);
  EXPECT_EQ(server.requests().size(), 2u);
}

// [SECTION] Unconfigured and unsafe addresses

TEST(UpdateCheckService, SendsNothingWithoutAnHttpsAddress) {
  FakeApiServer server;
  server.route("POST", "/api/update", ScriptedReply::json(R"({"current":"1.7.0"})"));
  Runtime runtime;
  HttpEngine engine;
  struct Case {
    std::string base;
    const char* error;
  } cases[] = {
      {"", kNoUpdateServiceText},
      {"http://127.0.0.1:" + std::to_string(server.port()), kUpdateServiceNotHttpsText},
      {"ftp://127.0.0.1", kUpdateServiceNotHttpsText},
  };
  for (const auto& c : cases) {
    // Everything but the address would work, so the address is the only cause of the failure.
    UpdateCheckTarget t = target_for(server, engine);
    t.base_url = c.base;
    const CheckOutcome out = run_check(runtime, std::move(t));
    ASSERT_FALSE(out.result.ok()) << c.base;
    EXPECT_EQ(out.result.error().message(), c.error);
    EXPECT_EQ(out.on_update_calls, 0);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(UpdateCheckService, BuiltInAddressDecidesWhetherAnythingIsSent) {
  // Skipping here keeps the test from contacting a real service, since the built-in target is used
  // unchanged below.
  if (!update_service_base().empty()) GTEST_SKIP() << "this build names an update service";
  Runtime runtime;
  HttpEngine engine;
  const CheckOutcome out =
      run_check(runtime, UpdateCheckTarget::built_in(engine.handle()), fixed_id());
  ASSERT_FALSE(out.result.ok());
  EXPECT_EQ(out.result.error().message(), kNoUpdateServiceText);
}

// [SECTION] A silent service

TEST(UpdateCheckService, SilentServiceLeavesThePromisePendingUntilTheRuntimeGoes) {
  FakeApiServer server;
  server.route("POST", "/api/update", ScriptedReply::hang());
  HttpEngine engine;
  auto calls = std::make_shared<std::atomic<int>>(0);
  // Declared outside the block so that it can still be asked after the runtime has gone.
  Promise<Result<UpdateCheckResponse>> promise;
  {
    Runtime runtime;
    promise = spawn_update_check(
        runtime, target_for(server, engine), [calls] { ++*calls; }, std::nullopt);
    // Without this wait the promise could be pending merely because nothing had been sent yet.
    ASSERT_TRUE(server.wait_for_requests(1, 5s));
    EXPECT_EQ(promise.status(), OneshotStatus::Pending);  // the request is open
  }
  // The runtime cancelled the task: the promise tells so, and the service sees
  // the client leave.
  EXPECT_NE(promise.status(), OneshotStatus::Pending);
  // A cancelled task may leave no value at all. Both outcomes are accepted, as long as a value
  // that is there is an error.
  if (auto value = promise.try_take()) {
    EXPECT_FALSE(value->ok());
  }
  EXPECT_TRUE(server.wait_for_clients_left(1, 5s));
  EXPECT_EQ(calls->load(), 0);
}

TEST(UpdateCheckService, SilentServiceThenEngineGoneEndsWithAnError) {
  FakeApiServer server;
  server.route("POST", "/api/update", ScriptedReply::hang());
  Runtime runtime;
  // Held by pointer so that the engine can be destroyed in the middle of a request while the
  // runtime lives on.
  auto engine = std::make_unique<HttpEngine>();
  auto promise = spawn_update_check(runtime, target_for(server, *engine), {}, std::nullopt);
  ASSERT_TRUE(server.wait_for_requests(1, 5s));
  EXPECT_EQ(promise.status(), OneshotStatus::Pending);  // the request is open
  engine.reset();
  // The task survives the engine, so unlike in the previous test the promise must become ready and
  // carry an error.
  ASSERT_EQ(promise.wait_for(5s), OneshotStatus::Ready);
  auto value = promise.try_take();
  ASSERT_TRUE(value);
  EXPECT_FALSE(value->ok());
}

TEST(UpdateCheckService, DroppedPromiseDoesNotDisturbTheTask) {
  FakeApiServer server;
  server.route("POST", "/api/update", ScriptedReply::json(R"({"current":"1.7.0"})"));
  Runtime runtime;  // outlives the engine
  HttpEngine engine;
  auto calls = std::make_shared<std::atomic<int>>(0);
  {
    // The promise is destroyed at the end of this block, possibly while its check is still
    // running.
    auto dropped =
        spawn_update_check(runtime, target_for(server, engine), [calls] { ++*calls; }, {});
  }
  // An empty callback is allowed even when a reply arrives. This check's success shows that the
  // runtime and the engine still work after the drop.
  auto kept = spawn_update_check(runtime, target_for(server, engine), {}, {});
  ASSERT_EQ(kept.wait_for(10s), OneshotStatus::Ready);
  EXPECT_TRUE(kept.try_take()->ok());
  // The second request can only come from the check whose promise was dropped, so that check was
  // not cancelled before sending.
  EXPECT_TRUE(server.wait_for_requests(2, 5s));
}

}  // namespace update_check_test
}  // namespace quorvil
