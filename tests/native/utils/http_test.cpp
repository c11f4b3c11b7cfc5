#include "native/utils/http.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "native/api/runtime/runtime.h"
#include "native/utils/system_proxy.h"
#include "tests/support/cvx_builder.h"
#include "tests/support/eventually.h"
#include "tests/support/loopback_http_server.h"

namespace corvane::native::utils {
namespace {

using testing::CannedResponse;
using testing::eventually;
using testing::LoopbackHttpServer;
using testing::RecordedRequest;
using namespace std::chrono_literals;

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Runs the executor on a thread that carries the runtime, as a plug-in call does.
class HttpExecutor : public ::testing::Test {
 protected:
  std::expected<PluginHttpResponse, std::string> run(PluginHttpRequest request) {
    auto entered = runtime::force_bridge_runtime().enter();
    return execute_plugin_http_request(std::move(request));
  }
  std::expected<PluginHttpResponse, std::string> get(std::string url, HeaderList headers = {}) {
    return run({std::move(url), HttpMethod::Get, std::move(headers), std::nullopt, std::nullopt});
  }

  LoopbackHttpServer server;
};

// Sets environment variables for one test and puts the old values back afterwards.
class ScopedEnv {
 public:
  void set(const char* name, const char* value) {
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(HttpExecutor, RefusesThreadsOutsideTheRuntime) {
  auto result = execute_plugin_http_request({server.url(), HttpMethod::Get, {}, {}, {}});
  EXPECT_EQ(result.error(), "plugin HTTP call made outside the runtime");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpExecutor, EveryStatusIsAnAnswerAndBodiesComeBackByteForByte) {
  const std::string binary("\xff\xfe\x00\x01 not utf-8 \xc3", 17);
  server.set_handler([&](const RecordedRequest& r) {
    if (r.target == "/missing") return CannedResponse::text("no such page", 404);
    if (r.target == "/broken") return CannedResponse::text("oops", 500);
    return CannedResponse::text(binary);
  });
  struct Case {
    std::string path;
    std::uint16_t status;
    std::string body;
  };
  for (const Case& c : std::vector<Case>{
           {"/missing", 404, "no such page"}, {"/broken", 500, "oops"}, {"/bin", 200, binary}}) {
    auto r = get(server.url(c.path));
    ASSERT_TRUE(r) << c.path << ": " << r.error();
    EXPECT_EQ(r->status, c.status) << c.path;
    EXPECT_EQ(text(r->body), c.body) << c.path;
  }
}

TEST_F(HttpExecutor, SendsEachMethodWithItsBodyUnchanged) {
  struct Case {
    HttpMethod method;
    std::string sent_as;
    std::optional<std::string> body;
  };
  for (const Case& c : std::vector<Case>{{HttpMethod::Get, "GET", std::nullopt},
                                         {HttpMethod::Get, "GET", "query body"},
                                         {HttpMethod::Post, "POST", "{\"a\":1}"},
                                         {HttpMethod::Post, "POST", std::nullopt},
                                         {HttpMethod::Put, "PUT", std::string("\0\1\2", 3)},
                                         {HttpMethod::Delete, "DELETE", std::nullopt},
                                         {HttpMethod::Head, "HEAD", std::nullopt},
                                         {HttpMethod::Patch, "PATCH", "patch"},
                                         {HttpMethod::Options, "OPTIONS", std::nullopt}}) {
    server.set_handler([](const RecordedRequest&) { return CannedResponse::text("answer"); });
    std::optional<Bytes> body;
    if (c.body) body = bytes(*c.body);
    auto r = run({server.url("/m"), c.method, {}, body, std::nullopt});
    ASSERT_TRUE(r) << c.sent_as << ": " << r.error();
    RecordedRequest got = server.requests().back();
    EXPECT_EQ(got.method, c.sent_as);
    EXPECT_EQ(got.body, c.body.value_or("")) << c.sent_as;
    EXPECT_EQ(got.header("content-type"), std::nullopt) << c.sent_as;
    EXPECT_EQ(got.header("expect"), std::nullopt) << c.sent_as;
    EXPECT_EQ(text(r->body), c.method == HttpMethod::Head ? "" : "answer") << c.sent_as;
  }
}

TEST_F(HttpExecutor, RequestHeaderRules) {
  struct Case {
    std::string name;
    HeaderList headers;
    // Expected values of these headers as the server got them.
    std::map<std::string, std::vector<std::string>> expected;
  };
  const std::vector<std::string> browser{kPluginUserAgent};
  for (const Case& c : std::vector<Case>{
           {"defaults",
            {},
            {{"user-agent", browser}, {"accept", {"*/*"}}, {"accept-encoding", {"gzip, zstd"}}}},
           {"own user agent in any case",
            {{"User-AGENT", "plugin/1.0"}},
            {{"user-agent", {"plugin/1.0"}}}},
           {"names differing in case are both sent",
            {{"x-a", "1"}, {"X-A", "2"}},
            {{"x-a", {"1", "2"}}}},
           {"own accept and accept-encoding",
            {{"Accept", "application/json"}, {"Accept-Encoding", "identity"}},
            {{"accept", {"application/json"}}, {"accept-encoding", {"identity"}}}},
           {"a range asks for no encoding", {{"Range", "bytes=10-"}}, {{"accept-encoding", {}}}},
           {"tab, non-ASCII and empty values",
            {{"x-tab", "a\tb"}, {"x-utf8", "caf\xc3\xa9"}, {"x-empty", ""}},
            {{"x-tab", {"a\tb"}}, {"x-utf8", {"caf\xc3\xa9"}}, {"x-empty", {""}}}},
       }) {
    auto r = get(server.url("/h"), c.headers);
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    RecordedRequest got = server.requests().back();
    for (const auto& [name, values] : c.expected) {
      EXPECT_EQ(got.header_values(name), values) << c.name << ": " << name;
    }
    for (const auto& [name, value] : got.headers) {
      if (name == "Host") continue;  // the transfer library's own
      bool lower = std::ranges::none_of(name, [](char ch) { return ch >= 'A' && ch <= 'Z'; });
      EXPECT_TRUE(lower) << c.name << ": header sent as " << name;
    }
  }
}

TEST_F(HttpExecutor, BadHeadersEndTheCallBeforeAnythingIsSent) {
  struct Case {
    HeaderList headers;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {{{"bad name", "v"}}, "invalid HTTP header name"},
           {{{"bad:name", "v"}}, "invalid HTTP header name"},
           {{{"", "v"}}, "invalid HTTP header name"},
           {{{"caf\xc3\xa9", "v"}}, "invalid HTTP header name"},
           {{{"x-ok", "line\nfeed"}}, "failed to parse header value"},
           {{{"x-ok", std::string("nul\0byte", 8)}}, "failed to parse header value"},
           {{{"x-ok", "del\x7f"}}, "failed to parse header value"},
           {{{"x-ok", "fine"}, {"x-bad", "a\rb"}, {"bad name", "v"}},
            "failed to parse header value"},
       }) {
    auto r = get(server.url("/never"), c.headers);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    // A bad header wins over a bad address: the headers are checked first.
    EXPECT_EQ(get("not an address", c.headers).error(), c.error);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpExecutor, ResponseHeadersArePairsInLowerCaseWithUnreadableValuesEmpty) {
  server.set_handler([](const RecordedRequest&) {
    CannedResponse r = CannedResponse::text("x");
    r.headers = {{"X-One", "1"},
                 {"Set-Cookie", "a=1"},
                 {"X-Latin", "caf\xc3\xa9"},
                 {"set-cookie", "b=2"},
                 {"X-Tab", "a\tb"}};
    return r;
  });
  auto r = get(server.url());
  ASSERT_TRUE(r) << r.error();
  HeaderList wanted{{"x-one", "1"},  {"set-cookie", "a=1"}, {"set-cookie", "b=2"},
                    {"x-latin", ""}, {"x-tab", "a\tb"},     {"content-length", "1"}};
  EXPECT_EQ(r->headers, wanted);
}

TEST_F(HttpExecutor, DecodesGzipAndZstdAndDropsTheirLengthAndEncoding) {
  const std::string original(5000, 'z');
  struct Case {
    std::string encoding;
    std::string body;
  };
  for (const Case& c : std::vector<Case>{{"gzip", testing::gzip_compress(original)},
                                         {"zstd", testing::zstd_compress(original)}}) {
    server.set_handler([&](const RecordedRequest&) {
      CannedResponse r = CannedResponse::text(c.body);
      r.headers = {{"Content-Encoding", c.encoding}, {"X-Kept", "yes"}};
      return r;
    });
    auto r = get(server.url());
    ASSERT_TRUE(r) << c.encoding << ": " << r.error();
    EXPECT_EQ(text(r->body), original) << c.encoding;
    EXPECT_EQ(r->headers, (HeaderList{{"x-kept", "yes"}})) << c.encoding;
  }
}

TEST_F(HttpExecutor, FollowsUpToTenRedirectsOnlyToHttpAndHttps) {
  server.set_handler([&](const RecordedRequest& r) {
    const std::string& t = r.target;
    if (t.starts_with("/hop/")) {
      int left = std::stoi(t.substr(5));
      if (left == 0) return CannedResponse::text("arrived");
      return CannedResponse::redirect("/hop/" + std::to_string(left - 1), left % 2 ? 301 : 307);
    }
    if (t == "/to-ftp") return CannedResponse::redirect("ftp://127.0.0.1/file");
    if (t == "/to-file") return CannedResponse::redirect("file:///etc/passwd");
    if (t == "/to-other-port") return CannedResponse::redirect("http://127.0.0.1:1/");
    return CannedResponse::text("?", 400);
  });

  auto ten = get(server.url("/hop/10"));
  ASSERT_TRUE(ten) << ten.error();
  EXPECT_EQ(ten->status, 200);
  EXPECT_EQ(text(ten->body), "arrived");

  struct Case {
    std::string path;
    std::string error_start;
  };
  for (const Case& c : std::vector<Case>{
           {"/hop/11", "error following redirect for url (" + server.url("/hop/")},
           {"/to-ftp", "error following redirect for url ("},
           {"/to-file", "error following redirect for url ("},
           {"/to-other-port", "error sending request for url (http://127.0.0.1:1/)"},
       }) {
    auto r = get(server.url(c.path));
    ASSERT_FALSE(r) << c.path;
    EXPECT_TRUE(r.error().starts_with(c.error_start)) << c.path << ": " << r.error();
  }
}

TEST_F(HttpExecutor, AddressesThatCannotBeSentAreBuilderErrors) {
  struct Case {
    std::string url;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"/relative/path", "builder error"},
           {"not an address", "builder error"},
           {"", "builder error"},
           {"ftp://127.0.0.1/file", "builder error for url (ftp://127.0.0.1/file)"},
           {"file:///etc/passwd", "builder error for url (file:///etc/passwd)"},
       }) {
    EXPECT_EQ(get(c.url).error(), c.error) << c.url;
  }
  EXPECT_EQ(get("http://127.0.0.1:1/").error(),
            "error sending request for url (http://127.0.0.1:1/)");
}

TEST(HttpTimeout, TakesThePluginsValueBelowThirtySeconds) {
  struct Case {
    std::optional<std::uint32_t> given;
    std::chrono::seconds applied;
  };
  for (const Case& c : std::vector<Case>{{std::nullopt, 30s},
                                         {0, 0s},
                                         {1, 1s},
                                         {5, 5s},
                                         {29, 29s},
                                         {30, 30s},
                                         {31, 30s},
                                         {4294967295u, 30s}}) {
    EXPECT_EQ(plugin_http_timeout(c.given), c.applied) << c.given.value_or(999);
  }
}

TEST_F(HttpExecutor, TimeOutsEndTheExchange) {
  server.set_handler([](const RecordedRequest&) {
    CannedResponse r = CannedResponse::text("late");
    r.delay = 3s;
    return r;
  });
  auto late = run({server.url("/slow"), HttpMethod::Get, {}, std::nullopt, 1});
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "error sending request for url (" + server.url("/slow") + ")");

  // Zero is a time-out that has already passed, not the absence of one.
  std::size_t before = server.requests().size();
  auto zero = run({server.url("/zero"), HttpMethod::Get, {}, std::nullopt, 0});
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error(), "error sending request for url (" + server.url("/zero") + ")");
  EXPECT_EQ(server.requests().size(), before);
}

TEST(HttpProxy, SettingsComeFromEitherCaseWithTheSchemeBeforeAllProxy) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> env;
    std::string scheme;
    std::string proxy;
    std::string no_proxy;
  };
  for (const Case& c : std::vector<Case>{
           {"none", {}, "http", "", ""},
           {"lower http", {{"http_proxy", "http://p:1"}}, "http", "http://p:1", ""},
           {"upper http", {{"HTTP_PROXY", "http://P:1"}}, "http", "http://P:1", ""},
           {"lower wins", {{"http_proxy", "l"}, {"HTTP_PROXY", "u"}}, "http", "l", ""},
           {"https only for https", {{"HTTPS_PROXY", "s"}}, "http", "", ""},
           {"https", {{"HTTPS_PROXY", "s"}, {"http_proxy", "h"}}, "https", "s", ""},
           {"all as fallback", {{"ALL_PROXY", "a"}, {"HTTPS_PROXY", "s"}}, "http", "a", ""},
           {"scheme before all", {{"all_proxy", "a"}, {"https_proxy", "s"}}, "https", "s", ""},
           {"no proxy", {{"ALL_PROXY", "a"}, {"NO_PROXY", "x.test,.y"}}, "http", "a", "x.test,.y"},
           {"cgi ignores upper http",
            {{"HTTP_PROXY", "evil"}, {"REQUEST_METHOD", "GET"}},
            "http",
            "",
            ""},
           {"cgi keeps lower http",
            {{"http_proxy", "ok"}, {"REQUEST_METHOD", "GET"}},
            "http",
            "ok",
            ""},
       }) {
    auto lookup = [&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    ProxySettings s = proxy_settings_for(c.scheme, lookup);
    EXPECT_EQ(s.proxy, c.proxy) << c.name;
    EXPECT_EQ(s.no_proxy, c.no_proxy) << c.name;
  }
}

TEST(HttpProxy, TheSystemsSettingCountsOnlyWhenNoVariableNamesAProxy) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> env;
    std::string scheme;
    std::string proxy;
  };
  for (const Case& c : std::vector<Case>{
           {"no variable", {}, "https", "system https"},
           {"only exceptions", {{"NO_PROXY", "x.test"}}, "http", "system http"},
           {"a variable for another scheme", {{"HTTPS_PROXY", "s"}}, "http", ""},
           {"all proxy", {{"ALL_PROXY", "a"}}, "https", "a"},
           {"cgi's upper http counts as unset",
            {{"HTTP_PROXY", "evil"}, {"REQUEST_METHOD", "GET"}},
            "http",
            "system http"},
       }) {
    auto lookup = [&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    auto system = [](std::string_view scheme) { return "system " + std::string(scheme); };
    EXPECT_EQ(proxy_settings_for(c.scheme, lookup, system).proxy, c.proxy) << c.name;
  }
}

TEST(HttpProxy, InternetSettingsNameOneProxyOrOnePerScheme) {
  struct Case {
    std::string value;
    std::string http;
    std::string https;
  };
  for (const Case& c : std::vector<Case>{
           {"proxy.test:8080", "http://proxy.test:8080", "http://proxy.test:8080"},
           {" proxy.test:8080 ", "http://proxy.test:8080", "http://proxy.test:8080"},
           {"https://secure.test:443", "https://secure.test:443", "https://secure.test:443"},
           {"http=h.test:81;https=s.test:82", "http://h.test:81", "http://s.test:82"},
           {"HTTPS=s.test:82; ftp=f.test:21", "", "http://s.test:82"},
           {"http=h.test:81 socks=k.test:1080", "http://h.test:81", "socks4://k.test:1080"},
           {"socks=socks5://k.test:1080", "socks5://k.test:1080", "socks5://k.test:1080"},
           {"", "", ""},
           {";", "", ""},
       }) {
    EXPECT_EQ(proxy_from_internet_settings(c.value, "http"), c.http) << c.value;
    EXPECT_EQ(proxy_from_internet_settings(c.value, "https"), c.https) << c.value;
  }
}

TEST_F(HttpExecutor, GoesThroughTheProxyOfTheEnvironmentUnlessExcluded) {
  LoopbackHttpServer proxy([](const RecordedRequest&) { return CannedResponse::text("proxied"); });
  ScopedEnv env;
  for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTPS_PROXY",
                           "ALL_PROXY", "NO_PROXY", "REQUEST_METHOD"}) {
    env.set(name, nullptr);
  }
  env.set("HTTP_PROXY", proxy.url("").c_str());

  auto via = get("http://plugin-api.invalid/search?q=1");
  ASSERT_TRUE(via) << via.error();
  EXPECT_EQ(text(via->body), "proxied");
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].target, "http://plugin-api.invalid/search?q=1");

  env.set("NO_PROXY", "127.0.0.1");
  auto direct = get(server.url("/direct"));
  ASSERT_TRUE(direct) << direct.error();
  EXPECT_EQ(text(direct->body), "ok");
  EXPECT_EQ(proxy.requests().size(), 1u);
}

TEST(HttpClientConcurrency, ManyThreadsShareTheClient) {
  std::atomic<int> served = 0;
  LoopbackHttpServer server([&](const RecordedRequest& r) {
    ++served;
    return CannedResponse::text("answer to " + r.target);
  });
  runtime::BridgeRuntime& rt = runtime::force_bridge_runtime();
  constexpr int kThreads = 8, kEach = 10;
  std::vector<std::future<int>> results;
  for (int t = 0; t < kThreads; ++t) {
    auto done = std::make_shared<std::promise<int>>();
    results.push_back(done->get_future());
    rt.spawn_blocking([&, t, done] {
      int ok = 0;
      for (int i = 0; i < kEach; ++i) {
        std::string path = "/" + std::to_string(t) + "/" + std::to_string(i);
        auto r = execute_plugin_http_request({server.url(path), HttpMethod::Get, {}, {}, {}});
        if (r && text(r->body) == "answer to " + path) ++ok;
      }
      done->set_value(ok);
    });
  }
  for (auto& f : results) EXPECT_EQ(f.get(), kEach);
  EXPECT_EQ(served, kThreads * kEach);
}

// Sends `count` requests to `url` side by side, each from its own blocking thread; answers how
// many came back with 200.
int parallel_gets(HttpClient& client, const std::string& url, int count) {
  std::vector<std::future<bool>> results;
  for (int i = 0; i < count; ++i) {
    auto done = std::make_shared<std::promise<bool>>();
    results.push_back(done->get_future());
    runtime::force_bridge_runtime().spawn_blocking([&client, url, done] {
      auto r = client.send({url, HttpMethod::Get, {}, {}, {}});
      done->set_value(r && r->status == 200);
    });
  }
  int ok = 0;
  for (auto& f : results) ok += f.get() ? 1 : 0;
  return ok;
}

TEST(HttpClientConcurrency, KeepsAtMostFourIdleConnectionsPerHost) {
  LoopbackHttpServer server;
  LoopbackHttpServer other;
  HttpClient client;  // a pool of its own, untouched by the other tests
  constexpr int kParallel = 12;

  // Twelve answers held back until all twelve requests wait: twelve connections at once.
  server.hold_answers_until(kParallel);
  ASSERT_EQ(parallel_gets(client, server.url("/a"), kParallel), kParallel);
  EXPECT_EQ(server.connections_accepted(), kParallel);
  // Once idle, all but four are closed.
  ASSERT_TRUE(eventually([&] { return server.connections_open() == 4; }))
      << server.connections_open() << " connections left open";

  // Another host's connections do not push the first host's out of the pool.
  other.hold_answers_until(8);
  ASSERT_EQ(parallel_gets(client, other.url("/b"), 8), 8);
  ASSERT_TRUE(eventually([&] { return other.connections_open() == 4; }));

  // The four kept are the ones the next requests use.
  server.hold_answers_until(4);
  ASSERT_EQ(parallel_gets(client, server.url("/c"), 4), 4);
  EXPECT_EQ(server.connections_accepted(), kParallel);
  EXPECT_EQ(server.connections_open(), 4);
}

TEST(HttpClientConcurrency, StreamsALargeBodyToASlowReader) {
  std::string big(6 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
  LoopbackHttpServer server([&](const RecordedRequest&) { return CannedResponse::text(big); });
  auto entered = runtime::force_bridge_runtime().enter();
  auto stream = shared_http_client().open({server.url("/big"), HttpMethod::Get, {}, {}, {}});
  ASSERT_TRUE(stream) << stream.error().text();
  EXPECT_EQ(stream->status(), 200);
  std::string received;
  int chunks = 0;
  for (;;) {
    auto chunk = stream->next_chunk();
    ASSERT_TRUE(chunk) << chunk.error().text();
    if (!*chunk) break;
    received.append((*chunk)->begin(), (*chunk)->end());
    // Let the transfer get ahead of the reader now and then, so that it has to pause.
    if (++chunks % 64 == 0) std::this_thread::sleep_for(2ms);
  }
  EXPECT_EQ(received.size(), big.size());
  EXPECT_TRUE(received == big);
}

TEST(HttpClientConcurrency, AbandoningAStreamLeavesTheClientUsable) {
  std::string big(4 << 20, 'b');
  LoopbackHttpServer server([&](const RecordedRequest& r) {
    return CannedResponse::text(r.target == "/big" ? big : "small");
  });
  auto entered = runtime::force_bridge_runtime().enter();
  for (int i = 0; i < 3; ++i) {
    auto stream = shared_http_client().open({server.url("/big"), HttpMethod::Get, {}, {}, {}});
    ASSERT_TRUE(stream) << stream.error().text();
    ASSERT_TRUE(stream->next_chunk());
  }
  auto small = shared_http_client().send({server.url("/small"), HttpMethod::Get, {}, {}, {}});
  ASSERT_TRUE(small) << small.error().text();
  EXPECT_EQ(text(small->body), "small");
}

}  // namespace
}  // namespace corvane::native::utils
