#pragma once

// Finds, for a track known by its title, artists, album and duration, the tracks of other
// content-resolver plug-ins that are the same recording: searches through the plug-in service,
// scores every track hit with the native matching functions, and answers the best candidates
// with a confidence from 0 to 1.

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

#include "app/bridge/generated/api.h"
#include "app/services/plugin/plugin_service.h"

namespace corvane::app::plugins {

struct TrackMatchTarget {
  QString title;
  QStringList artists;
  std::optional<QString> album;
  std::optional<quint64> durationMs;

  QString primaryArtist() const { return artists.isEmpty() ? QString() : artists.first(); }
  QString allArtists() const { return artists.join(QLatin1Char(' ')); }
  bridge::MatchTrack match() const;

  static TrackMatchTarget fromTrack(const bridge::Track& track);
  static TrackMatchTarget fromImport(const QString& title, const QStringList& artists,
                                     std::optional<qint64> durationMs);
};

struct ScoredTrackCandidate {
  bridge::Track track;
  QString pluginId;
  double confidence = 0;

  QString toString() const;
};

struct MediaSearchResult {
  bridge::MediaItem item;
  QString pluginId;
  int rank = 0;
};

class CrossPluginResolver {
 public:
  static inline const char* const logName = "CrossPluginResolver";

  struct Options {
    double earlyAcceptThreshold = 0.93;
    QStringList excludeTrackIds = {};
    std::optional<QStringList> queries = std::nullopt;
    bridge::ContentSearchFilter searchFilter = bridge::ContentSearchFilter::track;
    bool sequential = false;
  };

  CrossPluginResolver(PluginService& pluginService, std::chrono::milliseconds perQueryTimeout,
                      int perQueryLimit)
      : pluginService_(&pluginService),
        perQueryTimeout_(perQueryTimeout),
        perQueryLimit_(perQueryLimit) {}

  // At most `limit` candidates, highest confidence first.
  QCoro::Task<QList<ScoredTrackCandidate>> resolveTrack(int limit, QStringList pluginIds,
                                                        TrackMatchTarget target,
                                                        double minConfidence, Options options);
  QCoro::Task<QList<ScoredTrackCandidate>> resolveTrack(int limit, QStringList pluginIds,
                                                        TrackMatchTarget target,
                                                        double minConfidence) {
    return resolveTrack(limit, std::move(pluginIds), std::move(target), minConfidence, Options());
  }
  // Every hit of every query on one plug-in, in query order, then answer order.
  QCoro::Task<QList<MediaSearchResult>> searchMedia(bridge::ContentSearchFilter filter,
                                                    QString pluginId, QStringList queries);

  static QStringList buildTrackQueries(const TrackMatchTarget& target);
  static bool isStrongMatch(const TrackMatchTarget& target, const bridge::Track& track);

  // Text utilities over the native matching functions.
  static QString normalized(const std::optional<QString>& text);
  static double blendedTextSimilarity(const std::optional<QString>& a,
                                      const std::optional<QString>& b);
  static QString artistKeyFromSummaries(const QList<bridge::ArtistSummary>& artists);
  static QString artistNamesJoined(const QList<bridge::ArtistSummary>& artists);
  static QString joinNonEmpty(const QList<std::optional<QString>>& texts);
  static QStringList uniqueQueries(const QStringList& texts);

 private:
  QCoro::Task<QList<ScoredTrackCandidate>> searchOnePlugin(QString pluginId,
                                                           TrackMatchTarget target,
                                                           QStringList queries, Options options,
                                                           double minConfidence);
  QCoro::Task<std::optional<bridge::PagedMediaItems>> search(QString pluginId, QString query,
                                                             bridge::ContentSearchFilter filter);

  PluginService* pluginService_;
  std::chrono::milliseconds perQueryTimeout_;
  int perQueryLimit_;
};

// The candidate side of a comparison: the plug-in track's values as they are.
bridge::MatchTrack matchOf(const bridge::Track& track);

}  // namespace corvane::app::plugins
