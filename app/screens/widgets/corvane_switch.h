#pragma once

#include "app/screens/widgets/clickable.h"

class QVariantAnimation;

namespace corvane::app {

class ProgressSpinner;

// The app's on/off switch: a checkable button, so a tap, Space or Enter flips it at once and
// `clicked(bool)` tells the owner the new state. The owner's value of a new build is given with
// `setValue`, which moves the switch only when it differs from the value given before (the
// owner may keep passing an old value after the user's tap). While busy it is dimmed, ignores
// taps and keys and its knob spins; when the busy time ends it shows the owner's value again,
// so an operation that failed snaps it back.
class CorvaneSwitch : public Clickable {
  Q_OBJECT
 public:
  // The settings rows and the equaliser take the accent look; the switches the theme styles
  // (the plug-in cards) take the theme's look, in the second accent.
  enum class Look { accent, theme };

  explicit CorvaneSwitch(bool value, QWidget* parent = nullptr, Look look = Look::accent);

  void setValue(bool value);
  // Shows `on` whatever was given before.
  void moveTo(bool on);
  // Starts the knob at `position` (0 off .. 1 on) and slides it to the value: a switch that
  // replaces another takes over where that one was drawn.
  void slideFrom(qreal position);
  // Give a new value before ending the busy time, so the knob does not swing back first.
  void setBusy(bool busy);
  bool isBusy() const { return busy_; }
  // 0 off .. 1 on, as drawn now.
  qreal position() const { return position_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  void slide(bool on);
  void placeRing();
  Look look_;
  bool lastGiven_;
  bool busy_ = false;
  qreal position_;
  qreal opacity_ = 1.0;
  QVariantAnimation* slide_;
  QVariantAnimation* fade_;
  ProgressSpinner* ring_;
};

}  // namespace corvane::app
