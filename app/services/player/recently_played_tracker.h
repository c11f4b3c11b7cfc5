#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/bridge/generated/types.h"
#include "app/core/streams/streams.h"
#include "app/services/db/db_future.h"
#include "app/services/player/player_engine.h"

namespace corvane::app::player {

// Writes a track into the play history once it has really been listened to: 15 s of
// continuous playback or 40 % of its duration, once per play. Driven by the engine's streams.
class RecentlyPlayedTracker {
 public:
  using TrackGetter = std::function<std::optional<bridge::Track>()>;

  RecentlyPlayedTracker(PlayerEngine& engine, TrackGetter currentTrack, db::DbFuture db);
  RecentlyPlayedTracker(const RecentlyPlayedTracker&) = delete;
  RecentlyPlayedTracker& operator=(const RecentlyPlayedTracker&) = delete;

 private:
  void onEngineState(EngineState state);
  QCoro::Task<> onPosition(Duration position);

  PlayerEngine& engine_;
  TrackGetter currentTrackGetter_;
  db::DbFuture db_;
  const int minPlayedSeconds_ = 15;
  const double minPlayedFraction_ = 0.4;
  std::optional<QString> trackedId_;
  std::optional<qint64> runStartMs_;
  bool recorded_ = false;
  std::optional<qint64> lastPositionMs_;
  std::optional<qint64> lastWallClockMs_;
  Subscription stateSub_;
  Subscription positionSub_;
};

}  // namespace corvane::app::player
