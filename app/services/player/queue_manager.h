#pragma once

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <random>

#include "app/bridge/generated/types.h"
#include "app/services/db/db_future.h"
#include "app/services/player/player_engine.h"
#include "app/core/streams/streams.h"

namespace corvane::app::player {

// An immutable queue list; every change makes a new one, so identity tells whether it changed.
using TrackList = std::shared_ptr<const QList<bridge::Track>>;

// The play queue: tracks without duplicate ids, the current index, the title and the shuffle
// state, stored across starts as "lastQueueState".
class QueueManager {
 public:
  explicit QueueManager(db::DbFuture db);

  std::optional<bridge::Track> currentTrack() const;
  const QList<bridge::Track>& tracks() const { return *tracks_.value(); }
  const ValueStream<TrackList>& tracksStream() const { return tracks_; }
  const ValueStream<bool>& shuffleEnabled() const { return shuffleEnabled_; }
  const ValueStream<QString>& queueTitle() const { return queueTitle_; }
  int currentIndex() const { return currentIndex_; }
  int remaining() const;
  bool isRestoring() const { return isRestoring_; }

  void loadTracks(const QList<bridge::Track>& tracks, int startIndex, const QString& title,
                  bool shuffle = false);
  int addTracks(const QList<bridge::Track>& tracks, bool requeuePlayed = false);
  bool addTrack(const bridge::Track& track);
  bool addPlayNext(const bridge::Track& track);
  void moveTrack(int from, int to);
  bool removeTrackAt(int index);
  void jumpTo(int index);
  bool replaceTrack(const QString& oldId, const bridge::Track& newTrack);
  void setShuffle(bool on);
  std::optional<bridge::Track> peekNext(LoopMode loopMode) const;
  bool advanceToNext(LoopMode loopMode);
  bool advanceToPrevious(LoopMode loopMode);
  void clearQueue();
  QCoro::Task<> persistQueueState();
  QCoro::Task<bool> restoreQueueState();

 private:
  void set(QList<bridge::Track> list, int index);
  std::optional<int> nextIndex(LoopMode loopMode) const;
  static QHash<QString, int> positions(const QList<bridge::Track>& list);
  static QList<bridge::Track> unique(const QList<bridge::Track>& list);
  QList<bridge::Track> shuffledAround(const QList<bridge::Track>& list, int index);
  int indexOf(const QString& id) const;

  db::DbFuture db_;
  ValueStream<TrackList> tracks_{std::make_shared<const QList<bridge::Track>>()};
  ValueStream<bool> shuffleEnabled_{false};
  ValueStream<QString> queueTitle_{QStringLiteral("Queue")};
  int currentIndex_ = 0;
  std::optional<QList<bridge::Track>> unshuffledOrder_;
  TrackList lastPersistedTracks_;
  bool isRestoring_ = false;
  std::mt19937 random_{std::random_device{}()};
};

}  // namespace corvane::app::player
