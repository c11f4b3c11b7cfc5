/*
 * Runs a countdown in whole seconds, publishes its progress as states and asks the music player to
 * pause at zero. Events enter through add, which picks a handler by type; a start creates a new
 * countdown whose callback feeds each tick back through add. Pause and resume act on the countdown
 * and the published state together, and are ignored unless the current state fits. A countdown can
 * be replaced or closed from inside its own tick, so those paths leave its deletion to the event
 * loop.
 */
#include "app/blocs/timer/timer_bloc.h"

#include "app/blocs/media_player/corvane_player_cubit.h"
#include "app/services/corvane_music_player.h"
#include "app/core/log/named_log.h"

namespace corvane::app::blocs {

const Ticker TimerBloc::ticker_{};

QString TimerState::toString() const {
  const char* name = "TimerInitial";
  switch (kind) {
    case TimerStateKind::initial:
      name = "TimerInitial";
      break;
    case TimerStateKind::runInProgress:
      name = "TimerRunInProgress";
      break;
    case TimerStateKind::runPause:
      name = "TimerRunPause";
      break;
    case TimerStateKind::runComplete:
      name = "TimerRunComplete";
      break;
    case TimerStateKind::runStopped:
      name = "TimerRunStopped";
      break;
  }
  return QString("%1 { duration: %2 }").arg(name).arg(duration);
}

TickerSubscription::TickerSubscription(qint64 ticks, std::function<void(qint64)> onTick)
    : left_(ticks), onTick_(std::move(onTick)) {
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, [this] { fire(); });
  if (left_ > 0) timer_.start(1000);
}

void TickerSubscription::fire() {
  if (cancelled_ || left_ <= 0) return;
  if (timer_.interval() != 1000) timer_.start(1000);  // after the rest of a paused second
  // Starting from 3, the callback gets 2, 1 and 0 at one-second steps, and the timer is already
  // stopped when it gets 0.
  --left_;
  if (left_ <= 0) timer_.stop();
  onTick_(left_);  // may cancel or destroy the countdown: nothing after this
}

void TickerSubscription::pause() {
  if (cancelled_ || !timer_.isActive()) return;
  // Read before the stop, because an inactive timer reports -1, the value that here means no rest
  // is pending.
  restMs_ = std::max(0, timer_.remainingTime());
  timer_.stop();
}

void TickerSubscription::resume() {
  if (cancelled_ || restMs_ < 0 || left_ <= 0) return;
  // Pausing 600 ms into a second leaves 400 ms, which becomes the interval for one timeout; fire
  // then restores the full second.
  timer_.start(restMs_);
  restMs_ = -1;
}

void TickerSubscription::cancel() {
  cancelled_ = true;
  timer_.stop();
}

TimerBloc::TimerBloc(CorvanePlayerCubit& playerCubit)
    : Cubit<TimerState>(TimerState{}, Publishing::currentThenChanges()),
      playerCubit_(playerCubit) {}

TimerBloc::~TimerBloc() {
  if (tickerSubscription_) tickerSubscription_->cancel();
}

void TimerBloc::add(const TimerEvent& event) {
  if (isClosed()) return;
  std::visit(
      [this](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, TimerStarted>) onTimerStarted(e);
        if constexpr (std::is_same_v<E, TimerTicked>) onTimerTicked(e);
        if constexpr (std::is_same_v<E, TimerPaused>) onTimerPaused();
        if constexpr (std::is_same_v<E, TimerResumed>) onTimerResumed();
        if constexpr (std::is_same_v<E, TimerReset>) onTimerReset();
        if constexpr (std::is_same_v<E, TimerStopped>) onTimerStopped();
      },
      event);
}

void TimerBloc::close() {
  if (tickerSubscription_) {
    // Cancelled first, so it cannot tick again before the deferred delete runs.
    tickerSubscription_->cancel();
    // Not destroyed here: close may run from inside a tick.
    QTimer::singleShot(0, [o = tickerSubscription_.release()] { delete o; });
  }
  Cubit::close();
}

void TimerBloc::onTimerStarted(const TimerStarted& e) {
  emitState({TimerStateKind::runInProgress, e.duration});
  if (tickerSubscription_) tickerSubscription_->cancel();
  // Moved out rather than overwritten, since assigning over the member would destroy the old
  // countdown at once.
  auto old = std::move(tickerSubscription_);
  tickerSubscription_ = ticker_.tick(e.duration, [this](qint64 v) { add(TimerTicked{v}); });
  // The old countdown may be the one whose tick started this; let it unwind first.
  if (old) QTimer::singleShot(0, [o = old.release()] { delete o; });
}

void TimerBloc::onTimerTicked(const TimerTicked& e) {
  if (e.duration < 1) {
    // The completed state goes out before the player is reached, so it is published even if
    // pausing throws.
    emitState({TimerStateKind::runComplete, 0});
    try {
      auto pause = playerCubit_.musicPlayer().pause();
    } catch (const std::exception& error) {
      log::info("TimerBloc", QString::fromUtf8(error.what()));
    }
    return;
  }
  emitState({TimerStateKind::runInProgress, e.duration});
}

void TimerBloc::onTimerPaused() {
  if (state().kind != TimerStateKind::runInProgress) return;
  if (tickerSubscription_) tickerSubscription_->pause();
  // Only whole seconds are published; the rest of the current one stays in the subscription.
  emitState({TimerStateKind::runPause, state().duration});
}

void TimerBloc::onTimerResumed() {
  if (state().kind != TimerStateKind::runPause) return;
  if (tickerSubscription_) tickerSubscription_->resume();
  emitState({TimerStateKind::runInProgress, state().duration});
}

void TimerBloc::onTimerReset() {
  // The cancelled countdown stays owned here until the next start, close or destruction.
  if (tickerSubscription_) tickerSubscription_->cancel();
  emitState({TimerStateKind::initial, 0});
}

void TimerBloc::onTimerStopped() {
  if (tickerSubscription_) tickerSubscription_->cancel();
  emitState({TimerStateKind::runStopped, 0});
}

}  // namespace corvane::app::blocs
