#pragma once

// Copies of an unplayable track from other content-resolver plug-ins: a few high-confidence
// ones for the player (cached per track), a longer list for the replace dialog, and applying a
// chosen copy to every playlist and to the saved lyrics, announced app-wide.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/streams/streams.h"
#include "app/plugins/utils/async_utils.h"
#include "app/services/db/dao/lyrics_dao.h"
#include "app/services/db/dao/playlist_dao.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/services/meta_resolver/cross_plugin_resolver.h"

namespace corvane::app::plugins {

struct SmartTrackReplacementCandidate {
  bridge::Track track;
  QString pluginName;
  double confidence = 0;
};

struct TrackReplacement {
  bridge::Track oldTrack;
  bridge::Track newTrack;
  QStringList playlists;
};

class SmartTrackReplacementService {
 public:
  static inline const char* const logName = "SmartTrackReplacementService";
  static inline const QString priorityKey = QStringLiteral("resolverPriority");
  static constexpr int autoCacheSize = 64;
  static constexpr std::chrono::seconds emptyResultLifetime{300};
  static constexpr std::chrono::seconds resultLifetime{1800};
  static constexpr std::chrono::milliseconds autoSearchTimeout{15000};

  using Candidates = QList<SmartTrackReplacementCandidate>;

  SmartTrackReplacementService(PluginService& pluginService, db::DbFuture db);
  // Over the app's open database.
  static std::unique_ptr<SmartTrackReplacementService> create(PluginService& pluginService);

  // At most 3, best first; cached per track. Never fails.
  QCoro::Task<Candidates> findAutoReplacements(bridge::Track track);
  // At most 8, best first, for the replace dialog.
  QCoro::Task<Candidates> searchCandidates(bridge::Track track);
  QCoro::Task<TrackReplacement> applyReplacement(bridge::Track oldTrack, bridge::Track newTrack);
  void forget(const QString& trackId);

  // Every applied replacement, app-wide.
  static Broadcast<TrackReplacement>& applied();

  // The time the cache's lifetimes count against; the wall clock unless a test sets another.
  std::function<QDateTime()> now = &QDateTime::currentDateTime;

 private:
  struct CachedSearch {
    Candidates candidates;
    QDateTime expiresAt;
  };
  struct ResolverPlugin {
    QString id;
    QString name;
  };

  QCoro::Task<QList<ResolverPlugin>> resolverPlugins();
  QCoro::Task<Candidates> searchAuto(bridge::Track track);
  Candidates withNames(const QList<ScoredTrackCandidate>& scored,
                       const QList<ResolverPlugin>& plugins) const;

  PluginService& pluginService_;
  CrossPluginResolver dialogResolver_;
  CrossPluginResolver autoResolver_;
  db::PlaylistDAO playlistDao_;
  db::SettingsDAO settingsDao_;
  db::LyricsDAO lyricsDao_;
  QList<std::pair<QString, CachedSearch>> autoCache_;  // oldest first
  QList<std::pair<QString, SharedFuture<Candidates>>> inFlight_;
  std::optional<QString> resolverCacheKey_;
  QList<ResolverPlugin> resolverCache_;
};

}  // namespace corvane::app::plugins
