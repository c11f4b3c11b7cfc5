#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "native/api/plugin/plugin.h"
#include "native/api/plugin/plugin_response.h"
#include "tests/native/adapters/plugin_fixtures.h"
#include "tests/support/loopback_http_server.h"

namespace corvane::native::plugin {
namespace {

using namespace testing;
using CR = ContentResolverCommand;

// Different plug-ins run at the same time on different threads; they share the engine and
// the manager's storage, each under its own id.
TEST(PluginAdaptersConcurrency, PluginsOfTheSameKindRunSideBySide) {
  PluginManager manager("unused");
  corvane::testing::LoopbackHttpServer server([](const corvane::testing::RecordedRequest& r) {
    return corvane::testing::CannedResponse::text("id" + r.target.substr(1) + " title");
  });
  std::vector<std::unique_ptr<PluginAdapter>> adapters;
  for (const char* id : {"one", "two", "three"}) {
    auto adapter = load_fixture(PluginType::ContentResolver, id, "content_resolver");
    ASSERT_TRUE(adapter);
    adapters.push_back(std::move(*adapter));
  }
  std::vector<std::string> failures(adapters.size());
  std::vector<std::thread> threads;
  for (std::size_t n = 0; n < adapters.size(); ++n) {
    threads.emplace_back([&, n] {
      auto guard = runtime::force_bridge_runtime().enter();
      PluginAdapter& adapter = *adapters[n];
      for (int i = 0; i < 20; ++i) {
        const std::string key = std::to_string(i);
        auto answer = adapter.handle(PluginRequest::ContentResolver{
            CR::Search{server.url("/" + key), ContentSearchFilter::All, std::nullopt}});
        const std::string expected = adapter.id() + "::id" + key;
        if (!answer) {
          failures[n] = answer.error().to_string();
          return;
        }
        const auto& items = std::get<PluginResponse::Search>(*answer).value.items;
        if (items.size() != 1 || std::get<MediaItem::Track>(items[0]).value.id != expected) {
          failures[n] = "wrong answer for " + expected;
          return;
        }
        auto stored = adapter.handle(PluginRequest::ContentResolver{CR::GetTrackDetails{
            "script:set " + adapter.id() + " " + key + "\nget " + adapter.id()}});
        if (!stored || std::get<PluginResponse::TrackDetails>(*stored).value.title !=
                           "set=true\nget=some(" + key + ")") {
          failures[n] = "storage mixed up";
          return;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& failure : failures) EXPECT_EQ(failure, "");
}

// Three plug-ins served side by side through the manager while one of them traps again and again:
// each plug-in answers its requests in the order they came, every answer is its own, and the
// trapping plug-in fails only the calls that trapped.
TEST(PluginAdaptersConcurrency, PluginsKeepTheirOrderAndAnswersWhileOneTrapsRepeatedly) {
  PluginManager manager("unused");
  const std::vector<std::string> ids = {"one", "two", "three"};
  for (const auto& id : ids) {
    ASSERT_TRUE(manager.load_plugin_from_path(id, fixture_path("content_resolver"),
                                              PluginType::ContentResolver));
    manager.storage_preload(id, "k", "of " + id);
  }
  const char* traps[] = {"trap", "bad-utf8", "bad-pointer"};
  // What request n of a plug-in asks, and the title or error kind it must give.
  auto command = [&](const std::string& id, int n) -> std::string {
    if (id == "two" && n % 3 == 0) return traps[(n / 3) % 3];
    if (n % 3 == 1) return "script:get k";
    return "n" + std::to_string(n);
  };
  constexpr int kRequests = 24;

  std::mutex mutex;
  std::condition_variable all_done;
  std::map<std::string, std::vector<std::pair<int, std::string>>> answered;
  int remaining = kRequests * static_cast<int>(ids.size());
  for (int n = 0; n < kRequests; ++n) {
    for (const auto& id : ids) {
      manager.handle_request_async(
          id, PluginRequest::ContentResolver{CR::GetTrackDetails{command(id, n)}},
          [&, id, n](PluginManager::RequestResult result) {
            std::string outcome;
            if (!result) {
              outcome = "error";
            } else {
              const Track& track = std::get<PluginResponse::TrackDetails>(*result).value;
              outcome = track.title.starts_with("get=") ? track.title : track.id;
            }
            std::lock_guard lock(mutex);
            answered[id].emplace_back(n, std::move(outcome));
            if (--remaining == 0) all_done.notify_all();
          });
    }
  }
  std::unique_lock lock(mutex);
  all_done.wait(lock, [&] { return remaining == 0; });
  for (const auto& id : ids) {
    SCOPED_TRACE(id);
    const auto& got = answered[id];
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kRequests));
    for (int n = 0; n < kRequests; ++n) {
      EXPECT_EQ(got[n].first, n) << "answered out of order";
      const std::string asked = command(id, n);
      const std::string expected = asked.starts_with("script") ? "get=some(of " + id + ")"
                                   : asked.starts_with("n")    ? id + "::" + asked
                                                               : "error";
      EXPECT_EQ(got[n].second, expected) << "request " << n;
    }
  }
}

}  // namespace
}  // namespace corvane::native::plugin
