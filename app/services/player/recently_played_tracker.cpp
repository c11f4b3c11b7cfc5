#include "app/services/player/recently_played_tracker.h"

#include <QDateTime>

#include "app/core/utils/settle.h"
#include "app/services/db/dao/history_dao.h"
#include "app/services/db/dao/track_dao.h"
#include "app/core/log/named_log.h"
#include "app/services/player/player_errors.h"

namespace corvane::app::player {

namespace {
constexpr const char* kRecentlyPlayedTrackerLog = "RecentlyPlayedTracker";
qint64 toMs(Duration d) { return d.count() / 1000; }
}  // namespace

RecentlyPlayedTracker::RecentlyPlayedTracker(PlayerEngine& engine, TrackGetter currentTrack,
                                             db::DbFuture db)
    : engine_(engine), currentTrackGetter_(std::move(currentTrack)), db_(std::move(db)) {
  stateSub_ = engine_.stateStream().listen([this](EngineState s) { onEngineState(s); });
  positionSub_ = engine_.positionStream().listen([this](Duration p) { auto t = onPosition(p); });
}

void RecentlyPlayedTracker::onEngineState(EngineState state) {
  const bool playing = engine_.playing();
  if (!(playing && state == EngineState::ready)) {
    if (state == EngineState::idle || state == EngineState::completed ||
        state == EngineState::error) {
      trackedId_.reset();
      runStartMs_.reset();
      lastPositionMs_.reset();
      lastWallClockMs_.reset();
    }
    return;
  }
  const auto current = currentTrackGetter_();
  if (!current || trackedId_ == current->id()) return;
  trackedId_ = current->id();
  recorded_ = false;
  runStartMs_ = lastPositionMs_ = toMs(engine_.position());
  lastWallClockMs_ = QDateTime::currentMSecsSinceEpoch();
}

QCoro::Task<> RecentlyPlayedTracker::onPosition(Duration position) {
  if (!trackedId_ || recorded_) co_return;
  const auto current = currentTrackGetter_();
  if (!current || current->id() != *trackedId_) {
    trackedId_.reset();
    runStartMs_.reset();
    co_return;
  }
  const qint64 p = toMs(position);
  const qint64 start = runStartMs_.value_or(p);
  if (p < start) {
    runStartMs_ = lastPositionMs_ = p;
    lastWallClockMs_ = QDateTime::currentMSecsSinceEpoch();
    co_return;
  }
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  const bool continuous = !lastPositionMs_ || !lastWallClockMs_ ||
                          (p - *lastPositionMs_) <= (now - *lastWallClockMs_) + 1000;
  if (!continuous) {
    runStartMs_ = lastPositionMs_ = p;
    lastWallClockMs_ = now;
    co_return;
  }
  lastPositionMs_ = p;
  lastWallClockMs_ = now;
  const auto duration = current->durationMs();
  const bool reachedShare =
      duration && *duration > 0 && double(p) >= double(*duration) * minPlayedFraction_;
  if (p - start < minPlayedSeconds_ * 1000 && !reachedShare) co_return;
  recorded_ = true;
  auto attempt = settle([&]() -> QCoro::Task<> {
    db::HistoryDAO history(db_, db::TrackDAO(db_));
    auto write = history.recordPlay(*current);
    co_await write;
    log::info(kRecentlyPlayedTrackerLog, "Tracked play for " + current->id());
  });
  const auto outcome = co_await attempt;
  if (outcome.failed())
    log::info(kRecentlyPlayedTrackerLog, "Failed to record play: " + outcome.errorText());
}

}  // namespace corvane::app::player
