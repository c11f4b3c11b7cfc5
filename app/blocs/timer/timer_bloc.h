#pragma once

#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <variant>

#include "app/core/blocs/cubit.h"

namespace corvane::app::blocs {

class CorvanePlayerCubit;

enum class TimerStateKind { initial, runInProgress, runPause, runComplete, runStopped };

// Remaining whole seconds and what the countdown is doing.
struct TimerState {
  TimerStateKind kind = TimerStateKind::initial;
  qint64 duration = 0;
  bool operator==(const TimerState&) const = default;
  QString toString() const;
};

struct TimerStarted {
  qint64 duration;
};
struct TimerPaused {};
struct TimerResumed {};
struct TimerReset {};
struct TimerStopped {};
struct TimerTicked {
  qint64 duration;
};
using TimerEvent =
    std::variant<TimerStarted, TimerPaused, TimerResumed, TimerReset, TimerStopped, TimerTicked>;

// One countdown: once per second ticks − 1, ..., 0, then it ends. Pausing keeps the rest of the
// interrupted second.
class TickerSubscription {
 public:
  TickerSubscription(qint64 ticks, std::function<void(qint64)> onTick);
  TickerSubscription(const TickerSubscription&) = delete;
  TickerSubscription& operator=(const TickerSubscription&) = delete;
  void pause();
  void resume();
  void cancel();

 private:
  void fire();

  qint64 left_;
  std::function<void(qint64)> onTick_;
  QTimer timer_;
  int restMs_ = -1;
  bool cancelled_ = false;
};

class Ticker {
 public:
  std::unique_ptr<TickerSubscription> tick(qint64 ticks, std::function<void(qint64)> onTick) const {
    return std::make_unique<TickerSubscription>(ticks, std::move(onTick));
  }
};

// The sleep timer: counts down and pauses the player at zero.
class TimerBloc : public Cubit<TimerState> {
 public:
  explicit TimerBloc(CorvanePlayerCubit& playerCubit);
  ~TimerBloc() override;

  void add(const TimerEvent& event);
  void close() override;

 private:
  void onTimerStarted(const TimerStarted& e);
  void onTimerTicked(const TimerTicked& e);
  void onTimerPaused();
  void onTimerResumed();
  void onTimerReset();
  void onTimerStopped();

  static const Ticker ticker_;
  CorvanePlayerCubit& playerCubit_;
  std::unique_ptr<TickerSubscription> tickerSubscription_;
};

}  // namespace corvane::app::blocs
