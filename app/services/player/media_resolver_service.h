#pragma once

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

#include "app/bridge/generated/types.h"
#include "app/plugins/utils/async_utils.h"
#include "app/services/db/db_future.h"

namespace corvane::app::plugins {
class PluginService;
}

namespace corvane::app::player {

struct ResolvedMediaSource {
  QUrl uri;
  bool isOffline = false;
  std::optional<QHash<QString, QString>> headers;
};

// Turns a track into what the engine opens: its downloaded file when there is one, else the
// stream of its plug-in that fits the chosen quality. Concurrent calls for one id share one
// resolution; nothing is cached afterwards (stream addresses expire).
class MediaResolverService : public std::enable_shared_from_this<MediaResolverService> {
 public:
  MediaResolverService(plugins::PluginService* pluginService, db::DbFuture db);
  static std::unique_ptr<MediaResolverService> create(plugins::PluginService* pluginService);

  QCoro::Task<ResolvedMediaSource> resolve(bridge::Track track);
  bool isResolving(const QString& trackId) const { return inFlight_.contains(trackId); }
  bool isResolvingAny() const { return !inFlight_.isEmpty(); }

  // The address of a stored file: a document folder as it is, else the folder joined with the
  // file name as a file URI.
  static QUrl mediaUri(const QString& folder, const QString& fileName);

 private:
  QCoro::Task<> run(bridge::Track track, plugins::SharedFuture<ResolvedMediaSource> result);
  QCoro::Task<ResolvedMediaSource> resolveNow(bridge::Track track);

  plugins::PluginService* pluginService_;
  db::DbFuture db_;
  QHash<QString, plugins::SharedFuture<ResolvedMediaSource>> inFlight_;
};

}  // namespace corvane::app::player
