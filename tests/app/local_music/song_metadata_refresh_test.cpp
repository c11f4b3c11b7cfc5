/*
 * Checks that refreshing a track whose id leads to no usable plugin ends with a fitting status,
 * returns no track and leaves the replace callback uncalled.
 */
#include "app/services/plugin/plugin_service.h"
#include "app/services/song_metadata_refresh_service.h"
#include "tests/app/local_music/local_music_test_support.h"

namespace corvane::app::testing {
namespace {

bridge::Track trackWithId(const QString& id) {
  return bridge::Track(id, QStringLiteral("Song"), bridge::SharedList<bridge::ArtistSummary>(),
                       std::nullopt, std::nullopt,
                       bridge::Artwork(QString(), {}, {}, bridge::ImageLayout::square),
                       std::nullopt, false, std::nullopt);
}

TEST(SongMetadataRefreshTest, IdsWithoutAPluginToAskEndWithoutAsking) {
  plugins::PluginService notStarted;
  bool replaced = false;
  auto replace = [&](bridge::Track, bridge::Track) -> QCoro::Task<> {
    replaced = true;
    co_return;
  };
  struct Case {
    const char* id;
    SongMetadataRefreshStatus status;
  };
  // An id without "::" has no plugin part and is invalid. "local" and "some.plugin" can be split
  // off, but the service was not started and offers no plugin for them, so the answer is a
  // different status.
  for (const auto& c : {Case{"no-separator", SongMetadataRefreshStatus::invalidMediaId},
                        Case{"local::abc", SongMetadataRefreshStatus::pluginUnavailable},
                        Case{"some.plugin::42", SongMetadataRefreshStatus::pluginUnavailable}}) {
    const auto result = await(SongMetadataRefreshService::refreshTrack(
        trackWithId(QString::fromUtf8(c.id)), replace, &notStarted));
    EXPECT_EQ(result.status, c.status) << c.id;
    EXPECT_FALSE(result.track);
  }
  EXPECT_FALSE(replaced);
}

}  // namespace
}  // namespace corvane::app::testing
