#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "app/core/blocs/cubit.h"
#include "app/bridge/generated/types.h"
#include "app/core/models/lyrics_models.h"
#include "app/services/db/db_future.h"

namespace corvane::app::plugins {
class PluginService;
}

namespace corvane::app::blocs {

class CorvanePlayerCubit;

enum class LyricsStateKind { initial, loading, loaded, error, noPlugin };

// The lyrics of the playing track and what the lookup is doing.
struct LyricsState {
  LyricsStateKind kind;
  app::Lyrics lyrics;
  bridge::Track track;
  // Equal by the lyrics, their id and title, and the track.
  bool operator==(const LyricsState& other) const {
    return kind == other.kind && lyrics == other.lyrics && lyrics.id() == other.lyrics.id() &&
           lyrics.title() == other.lyrics.title() && track == other.track;
  }

  static LyricsState initial();
  static LyricsState loading(const bridge::Track& track);
  static LyricsState loaded(const app::Lyrics& lyrics, const bridge::Track& track);
  static LyricsState error(const bridge::Track& track);
  static LyricsState noPlugin(const bridge::Track& track);
};

// Looks the playing track's lyrics up: the stored copy first, then the lyrics plug-ins one
// after another, each by direct lookups and then by a scored search. A newer track makes every
// older lookup stop quietly.
class LyricsCubit : public Cubit<LyricsState> {
 public:
  LyricsCubit(CorvanePlayerCubit* playerCubit, db::DbFuture db, plugins::PluginService* plugins);
  ~LyricsCubit() override;

  QCoro::Task<> getLyrics(bridge::Track track);
  QCoro::Task<> setLyricsToDB(app::Lyrics lyrics, QString mediaId,
                              std::optional<qint64> offset = std::nullopt);
  QCoro::Task<> deleteLyricsFromDB(bridge::Track track);
  void close() override;
  int requestCounter() const { return requestCounter_; }

  // The pieces of the lookup that depend on nothing but their input.
  static QStringList sanitizeArtistNames(const QStringList& names);
  static QString sanitizeTitle(const std::optional<QString>& album, const QStringList& artists,
                               const QString& title);
  static QStringList splitArtistNames(const QString& artists);

  struct Target {
    QString title;
    QStringList artists;
    std::optional<QString> album;
    std::optional<quint64> durationMs;
  };
  struct TrackProfile {
    Target target;
    QList<bridge::TrackMetadata> metadataVariants;
    QStringList searchQueries;
  };
  // Needs the native library for its text functions.
  static TrackProfile buildTrackProfile(const bridge::Track& track);
  static double scoreLyricsMatch(const Target& target, const bridge::LyricsMatch& hit);

 private:
  bool isStale(int request) const { return isClosed() || requestCounter_ != request; }
  QCoro::Task<QStringList> loadPriority();
  QCoro::Task<std::optional<app::Lyrics>> tryGetLyricsByMetadataVariants(
      QString pluginId, const bridge::Track& track, const TrackProfile& profile);
  QCoro::Task<std::optional<app::Lyrics>> tryGetLyricsViaSearchFallback(
      QString pluginId, const bridge::Track& track, const TrackProfile& profile);
  QCoro::Task<> autoSave(app::Lyrics lyrics, QString mediaId);

  db::DbFuture db_;
  plugins::PluginService* plugins_;
  Subscription mediaItemSubscription_;
  int requestCounter_ = 0;
};

}  // namespace corvane::app::blocs
