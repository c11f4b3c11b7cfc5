/*
 * Refreshes one track in a fixed order: check its id, check that its plug-in can be asked, request
 * the details, store them, then swap the queue entry. The early checks return their own status
 * before any request is made. The later steps run in an inner coroutine whose result passes
 * through logged, and an empty result there becomes failed.
 */
#include "app/services/song_metadata_refresh_service.h"

#include "app/service_locator.h"
#include "app/core/log/named_log.h"
#include "app/core/utils/settle.h"
#include "app/plugins/utils/media_id.h"
#include "app/services/db/dao/track_dao.h"
#include "app/services/db/db_provider.h"
#include "app/services/plugin/plugin_service.h"

namespace corvane::app {

namespace {
constexpr const char* kSongMetadataRefreshServiceLog = "SongMetadataRefreshService";
}

QCoro::Task<SongMetadataRefreshResult> SongMetadataRefreshService::refreshTrack(
    bridge::Track track, QueueReplacer replaceInQueue, plugins::PluginService* pluginService,
    std::optional<db::DbFuture> db) {
  const auto parts = plugins::tryParseMediaId(track.id());
  if (!parts) co_return SongMetadataRefreshResult{SongMetadataRefreshStatus::invalidMediaId, {}};
  plugins::PluginService& service =
      pluginService ? *pluginService : ServiceLocator::pluginService();
  if (!service.hasManager() || parts->pluginId == plugins::kLocalPluginId) {
    co_return SongMetadataRefreshResult{SongMetadataRefreshStatus::pluginUnavailable, {}};
  }
  auto loadedCheck = service.isPluginLoaded(parts->pluginId);
  if (!(co_await loadedCheck)) {
    co_return SongMetadataRefreshResult{SongMetadataRefreshStatus::pluginUnavailable, {}};
  }
  // Captures the parameters and `parts` by reference, which holds because this frame awaits the
  // inner coroutine to its end before returning.
  const auto refresh = [&]() -> QCoro::Task<SongMetadataRefreshResult> {
    const bridge::PluginRequest request(bridge::PluginRequest_ContentResolver(
        bridge::ContentResolverCommand(bridge::ContentResolverCommand_GetTrackDetails(parts->localId))));
    auto asked = service.execute(parts->pluginId, request);
    const bridge::PluginResponse response = co_await asked;
    const auto* details = std::get_if<bridge::PluginResponse_TrackDetails>(&response.value());
    // A response of any other kind counts as failed, and neither the database nor the queue is
    // touched.
    if (!details) co_return SongMetadataRefreshResult{SongMetadataRefreshStatus::failed, {}};
    const bridge::Track refreshed = details->field0();
    const db::TrackDAO tracks(db.value_or(db::DBProvider::db));
    auto stored = tracks.upsertTrack(refreshed);
    co_await stored;
    // The queue follows the database, so an exception while storing leaves the old track queued.
    // An empty replacer skips this step and still ends in success.
    if (replaceInQueue) {
      auto replaced = replaceInQueue(refreshed, track);
      co_await replaced;
    }
    co_return SongMetadataRefreshResult{SongMetadataRefreshStatus::success, refreshed};
  };
  auto refreshing =
      logged(kSongMetadataRefreshServiceLog, QStringLiteral("Metadata refresh failed: "), refresh);
  co_return (co_await refreshing)
      .value_or(SongMetadataRefreshResult{SongMetadataRefreshStatus::failed, {}});
}

}  // namespace corvane::app
