#pragma once

#include <QWidget>
#include <functional>

#include "app/blocs/timer/timer_bloc.h"
#include "app/screens/widgets/clickable.h"

class QLabel;
class QPushButton;
class QStackedWidget;

namespace corvane::app {

class SettingsTopBar;
class ViewCrossFade;

// Splits whole seconds into hours, minutes and seconds and hands each part to its setter.
void parseDuration(qint64 seconds, const std::function<void(int)>& setHours,
                   const std::function<void(int)>& setMinutes,
                   const std::function<void(int)>& setSeconds);

// One of a wheel's neighbour numbers, laid over it: a click on it, or Space or Enter once Tab
// has reached it, turns the wheel one step towards it.
class WheelNeighbour : public Clickable {
  Q_OBJECT
 public:
  explicit WheelNeighbour(std::function<void()> onTap, QWidget* parent = nullptr);
  QSize sizeHint() const override;
};

// A vertical wheel of the numbers 0 to `maximum`: three shown, the middle one chosen, wrapping
// around at both ends. Turned by the mouse wheel, the arrow keys or a click on a neighbour.
class NumberWheel : public QWidget {
  Q_OBJECT
 public:
  static constexpr int itemHeight = 80;
  static constexpr int itemWidth = 100;

  NumberWheel(int maximum, int value, std::function<void(int)> onChanged,
              QWidget* parent = nullptr);
  int value() const { return value_; }
  int maximum() const { return maximum_; }
  // Moves the choice by `steps` (negative: towards the smaller numbers), wrapping.
  void step(int steps);
  QSize sizeHint() const override { return {itemWidth, 3 * itemHeight}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int maximum_;
  int value_;
  int wheelRest_ = 0;
  std::function<void(int)> onChanged_;
};

// The sleep timer: picks a countdown, starts it on the app's timer, shows the time left and
// says when playback was paused. The countdown belongs to the timer, not to this page.
class TimerView : public QWidget {
  Q_OBJECT
 public:
  enum class Shown { picker, running, finished, empty };

  explicit TimerView(blocs::TimerBloc& timer, QWidget* parent = nullptr);
  ~TimerView() override;

  Shown shown() const { return shown_; }
  int hours() const { return hours_; }
  int minutes() const { return minutes_; }
  int seconds() const { return seconds_; }
  SettingsTopBar* topBar() const { return bar_; }
  bool isCrossFading() const;

 private:
  void onState(const blocs::TimerState& state);
  void start();
  void rebuild();
  QWidget* timerInitial();
  QWidget* timerRunning();
  QWidget* timerFinished();
  QWidget* timerLabel(const QString& label, int value, QWidget* parent);

  blocs::TimerBloc& timer_;
  int hours_ = 0;
  int minutes_ = 0;
  int seconds_ = 0;
  Shown shown_ = Shown::picker;
  SettingsTopBar* bar_ = nullptr;
  QWidget* body_ = nullptr;
  ViewCrossFade* viewFade_;
};

// The routed page of the sleep timer, with the app's timer.
QWidget* timerPage();

}  // namespace corvane::app
