#include <gtest/gtest.h>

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

}  // namespace
}  // namespace corvane::native::plugin
