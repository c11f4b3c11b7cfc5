/*
 * Measures listening time from an injected clock and reports a play through callbacks. Callers
 * feed update with the current state: a changed key closes the old session, announces the new
 * track and then passes the playing flag on to setPlaying, which opens or closes a stretch of
 * play. A single-shot timer wakes the tracker when the threshold should be reached. The timer, the
 * end of a track and a track change all lead to checkNow, the one place that reports a play.
 */
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvane::app::scrobble {

// Decides when a play counts as listened to: fed with the current track and whether audio is
// playing, it sums the time actually played, announces each new track once and reports it once
// when the played time reaches the track's threshold.
template <class T>
class PlaybackSessionTracker {
 public:
  using Clock = std::function<QDateTime()>;
  using KeyOf = std::function<QString(const T&)>;
  using DurationOf = std::function<qint64(const T&)>;  // whole seconds, 0 when unknown
  using NowPlaying = std::function<void(const T&)>;
  using Scrobble = std::function<void(const T&, qint64 startedAt)>;

  PlaybackSessionTracker(KeyOf keyOf, DurationOf durationOf, NowPlaying nowPlaying,
                         Scrobble scrobble, Clock clock = &QDateTime::currentDateTimeUtc)
      : keyOf_(std::move(keyOf)),
        durationOf_(std::move(durationOf)),
        nowPlaying_(std::move(nowPlaying)),
        scrobble_(std::move(scrobble)),
        clock_(std::move(clock)),
        timer_(std::make_unique<QTimer>()) {
    timer_->setSingleShot(true);
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { checkNow(); });
  }

  // The timer's callback holds `this`.
  PlaybackSessionTracker(PlaybackSessionTracker&&) = delete;
  PlaybackSessionTracker& operator=(PlaybackSessionTracker&&) = delete;

  // The played seconds a track of `durationSec` needs before it counts; none when it never
  // counts.
  static std::optional<qint64> thresholdSec(qint64 durationSec) {
    // An unknown length needs 30 s and a track of 30 s or less never counts. Otherwise it is half
    // the length rounded up, at most 240 s: 31 gives 16, 201 gives 101 and 600 gives 240.
    if (durationSec <= 0) return 30;
    if (durationSec <= 30) return std::nullopt;
    return std::max<qint64>(1, std::min<qint64>((durationSec + 1) / 2, 240));
  }

  std::chrono::milliseconds elapsed() const {
    std::chrono::milliseconds total = accumulated_;
    if (playing_ && playingSince_) {
      total += std::chrono::milliseconds(playingSince_->msecsTo(clock_()));
    }
    return total;
  }

  // An empty key means no track: the session ends and the playing flag is ignored. A new track is
  // announced even while paused.
  void update(bool playing, const std::optional<T>& track) {
    const QString key = track ? keyOf_(*track) : QString();
    if (key != currentKey_) {
      endSession(false);
      current_ = key.isEmpty() ? std::nullopt : track;
      currentKey_ = key;
      if (!key.isEmpty()) nowPlaying_(*current_);
    }
    if (!key.isEmpty()) setPlaying(playing);
  }

  // Keeps the track but leaves it not playing, so a repeat under the same key starts a fresh
  // session at the next update(true) and can be reported again, without a new announcement.
  void onCompleted() {
    if (currentKey_.isEmpty()) return;
    checkNow();
    endSession(true);
  }

  void dispose() { timer_->stop(); }

 private:
  void setPlaying(bool playing) {
    if (playing == playing_) return;
    if (playing) {
      playing_ = true;
      playingSince_ = clock_();
      // Set at the first start only, so a pause does not move the reported start time.
      if (sessionStart_ == 0) sessionStart_ = playingSince_->toSecsSinceEpoch();
      armTimer();
    } else {
      // Must come before the two resets below, since elapsed needs them to count the open stretch.
      accumulated_ = elapsed();
      playing_ = false;
      playingSince_.reset();
      timer_->stop();
    }
  }

  std::optional<qint64> threshold() const {
    if (!current_) return std::nullopt;
    return thresholdSec(durationOf_(*current_));
  }

  void armTimer() {
    timer_->stop();
    const auto limit = threshold();
    if (scrobbled_ || !current_ || !limit) return;
    const auto left = std::chrono::milliseconds(*limit * 1000) - elapsed();
    timer_->start(std::max(left, std::chrono::milliseconds(0)));
  }

  void checkNow() {
    const auto limit = threshold();
    if (scrobbled_ || !current_ || !limit) return;
    if (std::chrono::duration_cast<std::chrono::seconds>(elapsed()).count() < *limit) return;
    // Set before the callback, so a call back into the tracker cannot report the play twice.
    scrobbled_ = true;
    scrobble_(*current_, sessionStart_);
  }

  void endSession(bool keepTrack) {
    // A last check while the played time and the track are still there; the resets below would
    // lose them.
    checkNow();
    timer_->stop();
    accumulated_ = std::chrono::milliseconds(0);
    playingSince_.reset();
    playing_ = false;
    scrobbled_ = false;
    sessionStart_ = 0;
    if (!keepTrack) {
      current_.reset();
      currentKey_.clear();
    }
  }

  KeyOf keyOf_;
  DurationOf durationOf_;
  NowPlaying nowPlaying_;
  Scrobble scrobble_;
  Clock clock_;
  std::unique_ptr<QTimer> timer_;

  std::optional<T> current_;
  QString currentKey_;
  bool playing_ = false;
  bool scrobbled_ = false;
  qint64 sessionStart_ = 0;
  std::chrono::milliseconds accumulated_{0};
  std::optional<QDateTime> playingSince_;
};

}  // namespace corvane::app::scrobble
