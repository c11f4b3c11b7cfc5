#pragma once

#include <QCoroTask>
#include <functional>
#include <optional>

#include "app/bridge/generated/types.h"
#include "app/services/db/db_future.h"

namespace corvane::app::plugins {
class PluginService;
}

namespace corvane::app {

enum class SongMetadataRefreshStatus { success, invalidMediaId, pluginUnavailable, failed };

struct SongMetadataRefreshResult {
  SongMetadataRefreshStatus status;
  std::optional<bridge::Track> track;  // only on success
  bool operator==(const SongMetadataRefreshResult&) const = default;
};

// Fetches a track's current details from the plug-in it came from, stores them and puts the
// refreshed track into the play queue in the old one's place. The outcome is a status, the
// wording is the caller's.
class SongMetadataRefreshService {
 public:
  SongMetadataRefreshService() = delete;

  // The player's `replaceTrackInQueue` with the refreshed track, the old one as `original`.
  using QueueReplacer =
      std::function<QCoro::Task<>(bridge::Track refreshed, bridge::Track original)>;

  // Over the locator's plug-in service and the app's database unless given.
  static QCoro::Task<SongMetadataRefreshResult> refreshTrack(
      bridge::Track track, QueueReplacer replaceInQueue,
      plugins::PluginService* pluginService = nullptr, std::optional<db::DbFuture> db = {});
};

}  // namespace corvane::app
