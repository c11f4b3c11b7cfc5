#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "native/api/plugin/plugin.h"
#include "native/api/plugin/plugin_installer.h"
#include "tests/native/adapters/plugin_fixtures.h"
#include "tests/support/cvx_builder.h"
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
  std::promise<PluginManager::RequestResult> answered;
  auto answer = answered.get_future();
  manager.handle_request_async(id, std::move(request), [&](PluginManager::RequestResult result) {
    answered.set_value(std::move(result));
  });
  return answer.get();
}

TEST(PluginAdaptersEndToEnd, AnInstalledPackageSearchesAndStreamsThroughTheHost) {
  corvane::testing::TempDir dir;
  LoopbackHttpServer server([](const RecordedRequest& request) {
    return CannedResponse::text(request.target == "/search?q=blue" ? "b1 Blue Song\nb2 Blue Two"
                                                                   : "");
  });
  const fs::path plugins_dir = dir / "plugins";
  fs::create_directories(plugins_dir);
  PluginManager manager(plugins_dir.string());
  const auto installed =
      install_packed_plugin(pack_resolver(dir), plugins_dir.string(), (dir / "tmp").string(),
                            /*load_after=*/true, "US", manager);
  ASSERT_TRUE(installed) << installed.error();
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
  const auto& items = std::get<PluginResponse::Search>(*found).value.items;
  ASSERT_EQ(items.size(), 2u);
  const Track& first = std::get<MediaItem::Track>(items[0]).value;
  EXPECT_EQ(first.id, "radio::b1");
  EXPECT_EQ(first.title, "Blue Song");
  ASSERT_EQ(server.requests().size(), 1u);

  // A caller holding a scoped id sends the item id.
  const std::string item_id = first.id.substr(first.id.find("::") + 2);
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
  const auto gone = ask(manager, id, PluginRequest::ContentResolver{CR::GetStreams{item_id}});
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), PluginError::PluginNotFound("radio"));
}

}  // namespace
}  // namespace corvane::native::plugin
