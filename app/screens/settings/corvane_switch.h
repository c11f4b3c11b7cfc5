#pragma once

#include <QWidget>
#include <functional>

class QVariantAnimation;

namespace corvane::app {

// The animated on/off switch of the settings rows and the equaliser. It keeps its own value:
// a tap flips it at once and then tells the owner, who learns the new state by flipping its
// own copy. A rebuild with a value different from the previous one takes that value.
class CorvaneSwitch : public QWidget {
  Q_OBJECT
 public:
  CorvaneSwitch(bool value, std::function<void()> onToggle, QWidget* parent = nullptr);

  bool isOn() const { return on_; }
  // The owner's value of a new build.
  void setValue(bool value);
  // Shows `on`, animated, whatever was given before.
  void moveTo(bool on) {
    lastGiven_ = on;
    if (on != on_) animateTo(on);
  }
  void setOnToggle(std::function<void()> onToggle) { onToggle_ = std::move(onToggle); }
  // 0 off .. 1 on, as drawn now.
  qreal position() const { return position_; }
  QSize sizeHint() const override { return {48, 28}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void animateTo(bool on);
  bool on_;
  bool lastGiven_;
  qreal position_;
  std::function<void()> onToggle_;
  QVariantAnimation* animation_;
};

}  // namespace corvane::app
