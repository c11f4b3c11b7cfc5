#pragma once

#include <QWidget>
#include <functional>

class QVariantAnimation;

namespace corvane::app {

class ProgressSpinner;

// The load switch of a plug-in card. A tap while not busy moves the knob at once, before the
// plug-in host answers; while busy it is dimmed, ignores taps and its knob spins. When a
// pending operation ends it shows the plug-in's real state again, so a failed load snaps back.
class CustomSwitch : public QWidget {
  Q_OBJECT
 public:
  CustomSwitch(bool value, bool busy, std::function<void()> onChanged, QWidget* parent = nullptr);

  // The inputs of a new build.
  void setInputs(bool value, bool busy);
  bool localValue() const { return local_; }
  bool isBusy() const { return busy_; }
  QSize sizeHint() const override { return {50, 28}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void slideTo(bool on);
  bool value_;
  bool busy_;
  bool local_;
  qreal knob_;
  qreal opacity_;
  std::function<void()> onChanged_;
  QVariantAnimation* slide_;
  QVariantAnimation* fade_;
  ProgressSpinner* ring_;
};

}  // namespace corvane::app
