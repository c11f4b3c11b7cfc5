/*
 * Drives PluginManager from the outside with WASM fixtures and a loopback web server, so that a
 * request crosses manager, adapter, plug-in and host HTTP before its answer is checked. The first
 * test installs a packed archive, searches, asks for streams, sends a mismatched request and
 * unloads. The second loads the bare fixture by path and queues two requests behind one that
 * traps. Both submit through handle_request_async and both declare the server before the manager,
 * so that the manager is destroyed first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <mutex>

#include "native/api/plugin/plugin.h"
#include "native/api/plugin/plugin_installer.h"
#include "tests/native/adapters/plugin_fixtures.h"
#include "tests/support/cvx_builder.h"
#include "tests/support/gate.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"

namespace corvane::native::plugin {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using corvane::testing::CannedResponse;
using corvane::testing::CvxEntry;
using corvane::testing::LoopbackHttpServer;
using corvane::testing::RecordedRequest;
using CR = ContentResolverCommand;

// A packed plug-in holding the test content resolver.
std::string pack_resolver(const corvane::testing::TempDir& dir) {
  // The manifest's "radio" is the id that the install reports back and that later prefixes the
  // track ids. The returned path points into dir, so it is of use only as long as that directory
  // exists.
  const fs::path package = dir / "radio.cvx";
  corvane::testing::write_cvx(
      package, {CvxEntry::file("manifest.json", corvane::testing::plugin_manifest_json("radio")),
                CvxEntry::file("plugin.wasm",
                               corvane::testing::read_file(fixture_path("content_resolver")))});
  return package.string();
}

// The road of the bridge: the request runs on one of the runtime's blocking threads.
PluginManager::RequestResult ask(PluginManager& manager, const std::string& id,
                                 PluginRequest request) {
  // The callback captures this local promise by reference, which works because get() keeps the
  // frame alive until the value is set. A callback that never ran would leave the caller blocked
  // here, and a second call would throw, as a promise takes one value.
  std::promise<PluginManager::RequestResult> answered;
  auto answer = answered.get_future();
  manager.handle_request_async(id, std::move(request), [&](PluginManager::RequestResult result) {
    answered.set_value(std::move(result));
  });
  return answer.get();
}

TEST(PluginAdaptersEndToEnd, AnInstalledPackageSearchesAndStreamsThroughTheHost) {
  corvane::testing::TempDir dir;
  // Only the exact target gives hits, so a query that was altered on its way shows up as an empty
  // result. Each line is an item id, a space and the title: "b1 Blue Song" becomes id b1 with
  // title "Blue Song".
  LoopbackHttpServer server([](const RecordedRequest& request) {
    return CannedResponse::text(request.target == "/search?q=blue" ? "b1 Blue Song\nb2 Blue Two"
                                                                   : "");
  });
  const fs::path plugins_dir = dir / "plugins";
  fs::create_directories(plugins_dir);
  PluginManager manager(plugins_dir.string());
  // With load_after set, the install itself has to register the plug-in with the manager; no load
  // call follows, and is_loaded below depends on it.
  const auto installed =
      install_packed_plugin(pack_resolver(dir), plugins_dir.string(), (dir / "tmp").string(),
                            /*load_after=*/true, "US", manager);
  ASSERT_TRUE(installed) << installed.error();
  // An install can come back without an error and still carry another status, so both layers are
  // checked before the id is used.
  ASSERT_EQ(installed->status, PluginInstallStatus::installed) << installed->message.value_or("");
  const std::string id = installed->plugin_id;
  ASSERT_EQ(id, "radio");
  EXPECT_EQ(manager.get_available_plugins().size(), 1u);
  EXPECT_TRUE(manager.is_loaded(id, PluginType::ContentResolver));

  const auto found =
      ask(manager, id,
          PluginRequest::ContentResolver{
              CR::Search{server.url("/search?q=blue"), ContentSearchFilter::Track, std::nullopt}});
  ASSERT_TRUE(found) << found.error().to_string();
  // std::get throws if the response holds another alternative, which fails the test. The
  // references taken here point into found, which has to stay in scope while they are read.
  const auto& items = std::get<PluginResponse::Search>(*found).value.items;
  ASSERT_EQ(items.size(), 2u);
  const Track& first = std::get<MediaItem::Track>(items[0]).value;
  // The server sent plain "b1"; the "radio::" prefix is added on the way back.
  EXPECT_EQ(first.id, "radio::b1");
  EXPECT_EQ(first.title, "Blue Song");
  ASSERT_EQ(server.requests().size(), 1u);

  // A caller holding a scoped id sends the item id.
  const std::string item_id = first.id.substr(first.id.find("::") + 2);
  // For "radio::b1" the separator is found at 5, so the substring from 7 leaves "b1", the form in
  // which the plug-in knows its item.
  const auto streams = ask(manager, id, PluginRequest::ContentResolver{CR::GetStreams{item_id}});
  ASSERT_TRUE(streams) << streams.error().to_string();
  const auto& sources = std::get<PluginResponse::Streams>(*streams).value;
  ASSERT_FALSE(sources.empty());
  EXPECT_EQ(sources[0].url, "https://cdn.example.test/b1");
  EXPECT_EQ(sources[0].quality, Quality::Lossless);

  // A request of another kind never reaches the adapter.
  const auto wrong =
      ask(manager, id, PluginRequest::ChartProvider{ChartProviderCommand::GetCharts{}});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind(), PluginError::Kind::InvalidConfiguration);

  ASSERT_TRUE(manager.unload_plugin(id, PluginType::ContentResolver));
  EXPECT_TRUE(manager.get_loaded_plugins().empty());
  // The same request succeeded before the unload, so the plug-in's absence is the only thing that
  // can change the answer.
  const auto gone = ask(manager, id, PluginRequest::ContentResolver{CR::GetStreams{item_id}});
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), PluginError::PluginNotFound("radio"));
}

// The case of the issue: a web answer whose title is not UTF-8 traps the plug-in's call. That
// call alone fails; a request that waited behind it, and every later one, runs on a fresh
// instance of the loaded plug-in, which finds what it stored before.
TEST(PluginAdaptersEndToEnd, APluginServesAgainRightAfterItsCallTrapped) {
  corvane::testing::TempDir dir;
  // The server's handler holds a reference to the gate, hence the gate is declared first and
  // destroyed last.
  corvane::testing::Gate gate;
  LoopbackHttpServer server([&](const RecordedRequest& request) {
    // Only /bad waits at the gate; other targets answer at once. The bytes 0xff and 0xfe occur in
    // no valid UTF-8 text.
    if (request.target != "/bad") return CannedResponse::text("g1 Good Song");
    gate.pass();
    return CannedResponse::text("b1 Bad \xff\xfe Title");
  });
  PluginManager manager((dir / "plugins").string());
  ASSERT_TRUE(manager.load_plugin_from_path("radio", fixture_path("content_resolver"),
                                            PluginType::ContentResolver));
  auto search = [&](const std::string& path) {
    return PluginRequest::ContentResolver{
        CR::Search{server.url(path), ContentSearchFilter::All, std::nullopt}};
  };
  auto details = [](const std::string& id) {
    return PluginRequest::ContentResolver{CR::GetTrackDetails{id}};
  };
  // Stored before the trap, so that reading the token afterwards shows it did not live in the lost
  // instance.
  const auto stored = ask(manager, "radio", details("script:set token abc"));
  ASSERT_TRUE(stored) << stored.error().to_string();

  std::mutex mutex;
  std::vector<std::pair<int, PluginManager::RequestResult>> answers;
  std::vector<std::promise<void>> done(3);
  std::vector<std::future<void>> finished;
  for (auto& d : done) finished.push_back(d.get_future());
  // n is captured by value because it is a parameter that is gone once submit returns; the
  // callback may run later. What it takes by reference lives in the test's frame until all three
  // futures are ready.
  auto submit = [&](int n, PluginRequest request) {
    manager.handle_request_async("radio", std::move(request),
                                 [&, n](PluginManager::RequestResult result) {
                                   {
                                     std::lock_guard lock(mutex);
                                     answers.emplace_back(n, std::move(result));
                                   }
                                   // Signalled after the answer is stored and the lock released,
                                   // so once the waits below return, answers can be read without
                                   // the mutex.
                                   done[n].set_value();
                                 });
  };
  // The order matters: the other two are submitted only when the first is held at the gate, which
  // makes them wait behind it. Opening the gate earlier could let the first finish before they
  // arrive.
  submit(0, search("/bad"));
  gate.wait_for_arrivals(1);  // the first request is inside the plug-in
  submit(1, search("/good"));
  submit(2, details("script:get token"));
  gate.open();
  for (auto& f : finished) f.wait();

  ASSERT_EQ(answers.size(), 3u);
  // Answers are appended as they complete, so these positions prove that requests are served in
  // the order of submission, the failed one included.
  EXPECT_EQ(answers[0].first, 0);
  EXPECT_EQ(answers[1].first, 1);
  EXPECT_EQ(answers[2].first, 2);
  const auto& trapped = answers[0].second;
  ASSERT_FALSE(trapped);
  EXPECT_EQ(trapped.error().kind(), PluginError::Kind::WasmExecutionError);
  EXPECT_TRUE(plugin_error_text(trapped.error()).starts_with("PLUGIN_ERROR::WasmExecutionError("));
  EXPECT_NE(trapped.error().text().find("not valid UTF-8"), std::string::npos)
      << trapped.error().text();
  const auto& good = answers[1].second;
  ASSERT_TRUE(good) << good.error().to_string();
  const auto& items = std::get<PluginResponse::Search>(*good).value.items;
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(std::get<MediaItem::Track>(items[0]).value.id, "radio::g1");
  const auto& kept = answers[2].second;
  ASSERT_TRUE(kept) << kept.error().to_string();
  EXPECT_EQ(std::get<PluginResponse::TrackDetails>(*kept).value.title, "get=some(abc)");
  // The trap costs the plug-in its instance but not its place among the loaded ones.
  EXPECT_EQ(manager.get_loaded_plugins(), std::vector<std::string>{"radio"});
}

}  // namespace
}  // namespace corvane::native::plugin
