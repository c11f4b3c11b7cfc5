/*
 * Runs small scripts of host-import calls through five kinds of plug-in adapter to show that
 * storage, clock, random numbers, log and HTTP behave alike in each. The kWorlds table pairs a
 * kind with its fixture and a run function, which wraps the script in a request of that kind and
 * takes the output out of the response as plain text. The first three tests loop over the table,
 * while the HTTP failure and wrong-value tests use its first row alone. The last test leaves the
 * plug-in out and calls the host functions directly with hand-made values.
 */
#include "native/api/plugin/adapters/host_imports.h"

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <functional>
#include <mutex>
#include <sstream>

#include "native/api/plugin/plugin.h"
#include "native/api/plugin/plugin_response.h"
#include "tests/native/adapters/plugin_fixtures.h"
#include "tests/support/loopback_http_server.h"

namespace corvane::native::plugin {
namespace {

using namespace testing;
using corvane::testing::CannedResponse;
using corvane::testing::LoopbackHttpServer;
using corvane::testing::RecordedRequest;
using wasm::Value;

// Each test plug-in runs a small script of host-import calls ("set k v", "get k", "rand",
// "http 1 URL h=a:b b=x", ...) handed to it as an id or a query, and answers with one output
// line per command.
struct World {
  // has_delete and has_log tell which optional commands a fixture can be given; the loops skip
  // those commands for the other rows. run returns the script's output lines joined by newlines,
  // or a text starting with "call failed: ".
  PluginType type;
  const char* fixture;
  bool has_delete;
  bool has_log;
  std::function<std::string(PluginAdapter&, const std::string&)> run;
};

// Turning a failed call into text lets the tests compare plain strings: an unexpected failure
// shows its reason in the mismatch, and an expected one is matched by its prefix. pick runs only
// on success, so it may assume a response is there.
std::string run_or_fail(const std::expected<PluginResponse, PluginError>& answer,
                        std::function<std::string(const PluginResponse&)> pick) {
  if (!answer) return "call failed: " + answer.error().to_string();
  return pick(*answer);
}

// The content resolver has to stay in the first row, as several tests take kWorlds[0] and run it
// on an adapter of that type.
const World kWorlds[] = {
    {PluginType::ContentResolver, "content_resolver", false, false,
     [](PluginAdapter& a, const std::string& script) {
       return run_or_fail(a.handle(PluginRequest::ContentResolver{
                              ContentResolverCommand::GetTrackDetails{"script:" + script}}),
                          [](const PluginResponse& r) {
                            return std::get<PluginResponse::TrackDetails>(r).value.title;
                          });
     }},
    {PluginType::ChartProvider, "chart_provider", false, false,
     [](PluginAdapter& a, const std::string& script) {
       return run_or_fail(a.handle(PluginRequest::ChartProvider{
                              ChartProviderCommand::GetChartDetails{"script:" + script}}),
                          [](const PluginResponse& r) {
                            // at(0) throws on an empty list, so a response without an entry fails
                            // the test instead of being read out of bounds. The lyrics and
                            // suggestion rows rely on the same check.
                            const auto& item =
                                std::get<PluginResponse::ChartDetails>(r).value.at(0);
                            return std::get<MediaItem::Track>(item.item).value.title;
                          });
     }},
    {PluginType::LyricsProvider, "lyrics_provider", true, false,
     [](PluginAdapter& a, const std::string& script) {
       return run_or_fail(
           a.handle(
               PluginRequest::LyricsProvider{LyricsProviderCommand::Search{"script:" + script}}),
           [](const PluginResponse& r) {
             return std::get<PluginResponse::LyricsSearchResults>(r).value.at(0).title;
           });
     }},
    {PluginType::SearchSuggestionProvider, "search_suggestions", true, true,
     [](PluginAdapter& a, const std::string& script) {
       return run_or_fail(
           a.handle(PluginRequest::SearchSuggestionProvider{
               SearchSuggestionCommand::GetSuggestions{"script:" + script, std::nullopt, false}}),
           [](const PluginResponse& r) {
             // The output is expected in the first suggestion, and that one has to be a Query;
             // std::get throws for another alternative.
             const auto& first = std::get<PluginResponse::Suggestions>(r).value.at(0);
             return std::get<Suggestion::Query>(first).value;
           });
     }},
    {PluginType::ContentImporter, "content_importer", false, false,
     [](PluginAdapter& a, const std::string& script) {
       return run_or_fail(a.handle(PluginRequest::ContentImporter{
                              ContentImporterCommand::GetCollectionInfo{"script:" + script}}),
                          [](const PluginResponse& r) {
                            return std::get<PluginResponse::CollectionInfo>(r).value.title;
                          });
     }},
};

// A newline at the end adds no extra line, and empty text gives an empty vector, so callers check
// the size before they index.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class HostImports : public PluginFixtureTest {};

// A plug-in's storage lives in the plug-in manager under the plug-in's id: the app preloads
// it and persists every change from the manager's events, so it outlives a reload.
TEST_F(HostImports, StorageIsKeptByThePluginManagerUnderThePluginId) {
  for (const World& world : kWorlds) {
    SCOPED_TRACE(world.fixture);
    // A new manager for each row keeps one kind's stored values out of the next. The plug-ins come
    // from load() and not from this manager, which serves here for storage and events.
    PluginManager manager("unused");
    std::vector<PluginManagerEvent> events;
    std::mutex events_mutex;
    // The sink writes to two locals of this loop pass, which is why it must not be called after
    // the pass ends.
    manager.set_event_sink([&](const PluginManagerEvent& event) {
      std::lock_guard lock(events_mutex);
      events.push_back(event);
    });
    // Preloaded before the plug-in exists, so its very first get already finds the value.
    manager.storage_preload("a", "token", "from the app");

    auto first = load(world.type, "a", world.fixture);
    auto second = load(world.type, "b", world.fixture);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(world.run(*first, "get token"), "get=some(from the app)");
    // The second set replaces v1, so get k gives v2. The last pair shows that an empty value is
    // kept as present: some() is not the none of a key that was never set.
    EXPECT_EQ(world.run(*first, "set k v1\nset k v2\nget k\nget never\nset ~ ~\nget ~"),
              "set=true\nset=true\nget=some(v2)\nget=none\nset=true\nget=some()");
    EXPECT_EQ(manager.storage_get("a", "k"), "v2");
    EXPECT_EQ(world.run(*second, "get k"), "get=none") << "another plug-in of the same kind";
    if (world.has_delete) {
      // del reports whether there was something to remove: true for the first del d, false for the
      // second and for a key that was never set.
      EXPECT_EQ(world.run(*first, "set d x\ndel d\ndel d\nget d\ndel never"),
                "set=true\ndel=true\ndel=false\nget=none\ndel=false");
      EXPECT_EQ(manager.storage_get("a", "d"), std::nullopt);
    }
    // The old instance is dropped before the new one is loaded, so v2 can only come from the
    // manager.
    first.reset();
    auto again = load(world.type, "a", world.fixture);
    ASSERT_TRUE(again);
    EXPECT_EQ(world.run(*again, "get k"), "get=some(v2)") << "kept across a reload";

    // The storage hooks outlive this manager; the sink must not outlive the test's locals.
    manager.unload_all();
    // Taken after unload_all, since an event raised on this thread while the lock is held would
    // block in the sink for good.
    std::lock_guard lock(events_mutex);
    using E = PluginManagerEvent;
    // Looked up rather than compared as a whole list, because the scripts cause other events too,
    // such as the earlier set of k to v1.
    EXPECT_NE(std::find(events.begin(), events.end(), E(E::StorageSet{"a", "k", "v2"})),
              events.end());
    if (world.has_delete) {
      EXPECT_NE(std::find(events.begin(), events.end(), E(E::StorageDeleted{"a", "d"})),
                events.end());
    }
  }
}

TEST_F(HostImports, ClockRandomNumbersAndLog) {
  // Read once before the loop; the tolerance of 60 seconds below covers the time spent loading and
  // running the fixtures.
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  for (const World& world : kWorlds) {
    SCOPED_TRACE(world.fixture);
    auto adapter = load(world.type, "p", world.fixture);
    ASSERT_TRUE(adapter);
    // Both random numbers are drawn within one call, so a source that restarts or repeats inside a
    // call is caught by the comparison below.
    const auto lines = lines_of(world.run(*adapter, "time\nrand\nrand"));
    ASSERT_EQ(lines.size(), 3u);
    // Seconds, not milliseconds.
    const long long seconds = std::stoll(lines[0].substr(5));
    // substr(5) has cut off "time=". A value in milliseconds would be about a thousand times
    // larger and far outside the tolerance.
    EXPECT_LE(std::llabs(seconds - now), 60);
    // Five characters for "rand=" and sixteen for the number, 21 in all, so short values must be
    // padded.
    EXPECT_TRUE(lines[1].starts_with("rand=") && lines[1].size() == 5 + 16);
    EXPECT_NE(lines[1], lines[2]);
    if (world.has_log) {
      EXPECT_EQ(world.run(*adapter, "log hello"), "log");
    }
  }
}

TEST_F(HostImports, HttpRequestsGoThroughTheHostExecutor) {
  // The answer echoes method and body, so the plug-in's output shows what was sent as well as what
  // came back. Assigning headers replaces the whole set, leaving two known ones to be reported.
  LoopbackHttpServer server([](const RecordedRequest& request) {
    CannedResponse response = CannedResponse::text(request.method + " " + request.body);
    response.headers = {{"x-one", "1"}, {"x-two", "2"}};
    return response;
  });
  for (const World& world : kWorlds) {
    SCOPED_TRACE(world.fixture);
    auto adapter = load(world.type, "p", world.fixture);
    ASSERT_TRUE(adapter);
    // The server is shared by all rows and its record keeps growing, so each pass checks for
    // exactly one more request than before.
    const std::size_t before = server.requests().size();
    // The 1 selects POST, each h= adds a header and b= sets the body, so the server echoes "POST
    // payload" after the status and its two headers.
    EXPECT_EQ(world.run(*adapter, "http 1 " + server.url("/post?x=1") + " h=a:b h=c:d b=payload"),
              "http=200 x-one:1 x-two:2 body=POST payload");
    // A local copy of the record, which keeps the reference to its last element valid through the
    // checks.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), before + 1);
    const RecordedRequest& sent = requests.back();
    EXPECT_EQ(sent.target, "/post?x=1");
    EXPECT_EQ(sent.header("a"), "b");
    EXPECT_EQ(sent.header("c"), "d");
    EXPECT_EQ(sent.body, "payload");
  }

  auto adapter = load(PluginType::ContentResolver, "p", "content_resolver");
  ASSERT_TRUE(adapter);
  const World& resolver = kWorlds[0];
  // The position is the number the script passes, so this order fixes the mapping from enum case
  // to method: 0 is GET and 6 is OPTIONS. A reordering on either side sends the wrong verb.
  const char* methods[] = {"GET", "POST", "PUT", "DELETE", "HEAD", "PATCH", "OPTIONS"};
  for (int i = 0; i < 7; ++i) {
    // The output is ignored here, as only the method that the server recorded matters.
    resolver.run(*adapter, "http " + std::to_string(i) + " " + server.url("/m"));
    EXPECT_EQ(server.requests().back().method, methods[i]);
  }
  // No headers and no body of the plug-in's own.
  resolver.run(*adapter, "http 0 " + server.url("/bare"));
  EXPECT_FALSE(server.requests().back().header("a"));
  EXPECT_TRUE(server.requests().back().body.empty());
}

TEST_F(HostImports, HttpFailuresAreAnswersThePluginHandles) {
  auto adapter = load(PluginType::ContentResolver, "p", "content_resolver");
  ASSERT_TRUE(adapter);
  const World& resolver = kWorlds[0];

  LoopbackHttpServer server([](const RecordedRequest&) { return CannedResponse::text("no", 500); });
  // A 500 is a completed exchange: the plug-in gets status and body, and not the err answer kept
  // for requests that brought no response.
  EXPECT_EQ(resolver.run(*adapter, "http 0 " + server.url("/")), "http=500 body=no");

  // Nothing listens on port 1; the call goes on after the error.
  const auto lines = lines_of(resolver.run(*adapter, "http 0 http://127.0.0.1:1/\nset k v"));
  // Two lines mean that the script ran on past the failed request within the same call; a trap
  // would have left a single "call failed" text.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("http=err ")) << lines[0];
  EXPECT_EQ(lines[1], "set=true");

  // The plug-in's time-out reaches the executor.
  server.set_handler([](const RecordedRequest&) {
    // The answer comes after three seconds while the script allows one (t=1). If the limit were
    // dropped on the way, the output would start with "http=200" instead.
    CannedResponse slow = CannedResponse::text("late");
    slow.delay = std::chrono::seconds(3);
    return slow;
  });
  EXPECT_TRUE(
      resolver.run(*adapter, "http 0 " + server.url("/slow") + " t=1").starts_with("http=err "));
}

TEST_F(HostImports, AValueOfTheWrongKindAbortsThePluginsCall) {
  auto adapter = load(PluginType::ContentResolver, "p", "content_resolver");
  ASSERT_TRUE(adapter);
  // The plug-in passes method case 7 of a seven-case enum.
  const std::string failed = kWorlds[0].run(*adapter, "set k v\nbadhttp");
  // Unlike a failed request, this ends the whole call: the output of the set that ran before it is
  // lost too, and only the error text comes back.
  EXPECT_TRUE(failed.starts_with("call failed: WASM execution error: ")) << failed;
}

// Builds an options record that is valid by default, with method case 0 and the rest none, and
// applies the changes by name. A changed field is removed and appended again, so it moves to the
// end of the record.
Value options(std::vector<std::pair<std::string, Value>> changes = {}) {
  std::vector<std::pair<std::string, Value>> fields = {{"method", Value::enum_index(0)},
                                                       {"headers", Value::none()},
                                                       {"body", Value::none()},
                                                       {"timeout-seconds", Value::none()}};
  for (auto& [name, value] : changes) {
    std::erase_if(fields, [&](const auto& f) { return f.first == name; });
    // A bool marks a field to leave out, which works because none of the four fields is a bool.
    // With {"method", false} three fields remain.
    if (value.kind() != wasm::TypeKind::bool_) fields.emplace_back(name, value);
  }
  return Value::record(std::move(fields));
}

TEST_F(HostImports, ArgumentsAreCheckedBeforeAnythingIsDone) {
  // A default state is enough, since each case has to be refused on its arguments alone.
  host::HostState state;
  const Value drop = Value::bool_(false);  // removes the field
  struct Case {
    host::HostBody body;
    std::vector<Value> args;
    std::string error;
  };
  // Each case spoils an otherwise valid call, so the message shows which check refused it.
  // Dropping headers and body together fixes the order, as headers is reported first. A u8 as
  // method has the wrong kind, while enum index 7 has the right kind but is one past the last
  // case, 6. Faults inside the three optional fields share one general message. An absent
  // argument, as for storage_delete, is reported like one of the wrong kind.
  const Case cases[] = {
      {host::http_request, {Value::u32(1), options()}, "Expected string"},
      {host::http_request, {Value::string("u"), Value::string("x")}, "Expected Record value"},
      {host::http_request,
       {Value::string("u"), options({{"method", drop}})},
       "Missing 'method' field"},
      {host::http_request,
       {Value::string("u"), options({{"headers", drop}, {"body", drop}})},
       "Missing 'headers' field"},
      {host::http_request,
       {Value::string("u"), options({{"timeout-seconds", drop}})},
       "Missing 'timeout-seconds' field"},
      {host::http_request,
       {Value::string("u"), options({{"method", Value::u8(0)}})},
       "Expected Enum value"},
      {host::http_request,
       {Value::string("u"), options({{"method", Value::enum_index(7)}})},
       "Invalid enum discriminant: 7"},
      {host::http_request,
       {Value::string("u"), options({{"headers", Value::list({})}})},
       "Incorrect type."},
      {host::http_request,
       {Value::string("u"),
        options({{"headers", Value::some(Value::list({Value::tuple({Value::string("a")})}))}})},
       "Incorrect type."},
      {host::http_request,
       {Value::string("u"), options({{"body", Value::some(Value::string("x"))}})},
       "Incorrect type."},
      {host::http_request,
       {Value::string("u"), options({{"timeout-seconds", Value::some(Value::u64(5))}})},
       "Incorrect type."},
      {host::storage_set, {Value::string("k"), Value::u32(1)}, "Expected string"},
      {host::storage_get, {Value::bool_(true)}, "Expected string"},
      {host::storage_delete, {}, "Expected string"},
      {host::log, {Value::u32(1)}, "Expected string"},
  };
  for (const auto& c : cases) {
    // The bodies are called as the plug-in's imports would be, with state and arguments, but
    // refusals come back as plain error text instead of a failed plug-in call.
    const auto result = c.body(state, c.args);
    ASSERT_FALSE(result) << c.error;
    EXPECT_EQ(result.error(), c.error);
  }
}

}  // namespace
}  // namespace corvane::native::plugin
