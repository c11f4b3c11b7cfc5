// Stream choice with the test content-resolver plug-in, loaded the way the host loads it.

#include <gtest/gtest.h>

#include <filesystem>

#include "native/api/downloader/resolver.h"
#include "native/api/downloader/utils.h"
#include "tests/native/adapters/plugin_fixtures.h"
#include "tests/native/downloader/download_fixtures.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"

namespace corvane::native::downloader {
namespace {

namespace fs = std::filesystem;
using plugin::Quality;
using plugin::StreamSource;

StreamSource stream(std::string url, Quality quality) {
  StreamSource s;
  s.url = std::move(url);
  s.quality = quality;
  return s;
}

class PluginStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plugins_.load_plugin_from_path("content",
                                               plugin::testing::fixture_path("content_resolver"),
                                               plugin::PluginType::ContentResolver));
    auto m = DownloadManager::create(plugins_, (dir_ / "s").string(), (dir_ / "t").string(), 1);
    ASSERT_TRUE(m) << m.error();
    manager_.emplace(std::move(*m));
  }

  DownloadTask task(std::string track_id, std::string quality) {
    DownloadTaskEntry e;
    e.task_id = "dl-1-00000001";
    e.track.id = std::move(track_id);
    e.track.title = "Title";
    e.download_dir = (dir_ / "music").string();
    e.preferred_quality = std::move(quality);
    return DownloadTask(std::move(e));
  }

  corvane::testing::TempDir dir_;
  plugin::PluginManager plugins_{"unused"};
  std::optional<DownloadManager> manager_;
  runtime::BridgeRuntime::EnterGuard guard_ = runtime::force_bridge_runtime().enter();
};

TEST_F(PluginStreams, ThePluginIsAskedForTheItemAfterTheFirstSeparator) {
  DownloadTask t = task("content::a::b", "High");
  auto s = resolve_stream(*manager_, t);
  ASSERT_TRUE(s) << s.error();
  // The plug-in puts the item id into the address and a header of its lossless stream.
  EXPECT_EQ(s->url, "https://cdn.example.test/a::b");
  EXPECT_EQ(s->quality, Quality::Lossless);
  ASSERT_TRUE(s->headers);
  EXPECT_EQ(s->headers->back(), (plugin::HeaderPair{"X-Id", "a::b"}));
  EXPECT_EQ(t.entry.selected_stream, *s);
  EXPECT_TRUE(t.entry.file_name.ends_with(".flac")) << t.entry.file_name;
  EXPECT_EQ(t.entry.target_path, (dir_ / "music" / t.entry.file_name).string());

  DownloadTask low = task("content::x", "Low");
  auto l = resolve_stream(*manager_, low);
  ASSERT_TRUE(l) << l.error();
  EXPECT_EQ(l->url, "https://cdn.example.test/low.mp3");
  EXPECT_TRUE(low.entry.file_name.ends_with(".mp3"));
}

TEST_F(PluginStreams, AStoredStreamIsReusedWhileItLasts) {
  DownloadTask t = task("content::a", "High");
  t.entry.selected_stream = stream("https://stored.test/a.mp3", Quality::Low);
  t.entry.file_name = "kept.mp3";
  t.entry.target_path = "/somewhere/kept.mp3";
  auto s = resolve_stream(*manager_, t);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->url, "https://stored.test/a.mp3");
  EXPECT_EQ(t.entry.file_name, "kept.mp3");

  // One that expires within a minute is replaced; the name already chosen stays.
  t.entry.selected_stream->expires_at = unix_seconds_now() + 30;
  auto fresh = resolve_stream(*manager_, t);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->url, "https://cdn.example.test/a");
  EXPECT_EQ(t.entry.target_path, "/somewhere/kept.mp3");
}

TEST_F(PluginStreams, FailuresOfResolution) {
  DownloadTask missing = task("other::a", "High");
  EXPECT_EQ(resolve_stream(*manager_, missing).error(), "Plugin 'other' not found");
  DownloadTask cancelled = task("content::a", "High");
  cancelled.entry.cancel_requested = true;
  EXPECT_EQ(resolve_stream(*manager_, cancelled).error(),
            "Task was cancelled during stream resolution");
  EXPECT_FALSE(cancelled.entry.selected_stream);
}

TEST_F(PluginStreams, AStreamOfThePluginIsDownloadedWithItsHeaders) {
  corvane::testing::LoopbackHttpServer server([](const corvane::testing::RecordedRequest&) {
    corvane::testing::CannedResponse r;
    r.body = "not really audio";
    return r;
  });
  testing::EventLog log;
  manager_->init_event_stream(log.sink());
  fs::create_directories(dir_ / "music");
  plugin::Track track;
  track.id = "content::" + server.url("/streams/1");
  track.title = "From the plug-in";
  const std::string id = manager_->enqueue_task({track, (dir_ / "music").string(), "High"});
  auto done = log.wait_for([&](const DownloadManagerEvent& e) {
    return std::holds_alternative<DownloadManagerEvent::TaskCompletedPendingAck>(e);
  });
  ASSERT_TRUE(done);
  const auto& s = std::get<DownloadManagerEvent::TaskCompletedPendingAck>(*done).value;
  EXPECT_EQ(s.task_id, id);
  // The plug-in's format names the extension; the bytes could not confirm it.
  EXPECT_TRUE(s.file_name.ends_with(".mp3")) << s.file_name;
  EXPECT_EQ(corvane::testing::read_file(s.target_path), "not really audio");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/streams/1");
  EXPECT_EQ(requests[0].header("x-id"), server.url("/streams/1"));
  EXPECT_EQ(requests[0].header("range"), "bytes=0-");
  manager_->init_event_stream([](const DownloadManagerEvent&) {});
}

TEST(StreamChoice, PreferenceOrders) {
  const std::vector<StreamSource> three = {stream("https://h/high", Quality::High),
                                           stream("https://h/lossless", Quality::Lossless),
                                           stream("https://h/low", Quality::Low)};
  EXPECT_EQ(choose_stream(three, "High")->url, "https://h/lossless");
  EXPECT_EQ(choose_stream(three, "Medium")->url, "https://h/high");
  EXPECT_EQ(choose_stream(three, "Low")->url, "https://h/low");
  std::vector<StreamSource> odd = {stream("ftp://h/a", Quality::Medium),
                                   stream("https://h/b", Quality::High)};
  odd[1].expires_at = 1;  // long past
  EXPECT_FALSE(choose_stream(odd, "Medium"));
  odd.push_back(stream("http://h/c", static_cast<Quality>(7)));
  EXPECT_EQ(choose_stream(odd, "Medium")->url, "http://h/c") << "any usable one at last";
}

}  // namespace
}  // namespace corvane::native::downloader
