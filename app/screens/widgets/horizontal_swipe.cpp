#include "app/screens/widgets/horizontal_swipe.h"

#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <cmath>

namespace corvane::app {

namespace {

// Pixels of travel a wheel's notch (120 eighths of a degree) stands for.
constexpr qreal kNotchPixels = 120;
constexpr int kDragSlop = 10;
constexpr int kWheelRestMs = 250;

}  // namespace

HorizontalSwipe::HorizontalSwipe(QWidget* area, Step step) : QObject(area), step_(std::move(step)) {
  rest_ = new QTimer(this);
  rest_->setSingleShot(true);
  rest_->setInterval(kWheelRestMs);
  connect(rest_, &QTimer::timeout, this, &HorizontalSwipe::endGesture);
  area->installEventFilter(this);
}

void HorizontalSwipe::endGesture() {
  rest_->stop();
  travelled_ = 0;
  stepped_ = false;
}

void HorizontalSwipe::travel(qreal dx) {
  travelled_ += dx;
  if (stepped_ || std::abs(travelled_) < threshold) return;
  stepped_ = true;
  // Scrolling towards the right, like a finger moving left, brings the next page.
  if (step_) step_(travelled_ < 0 ? 1 : -1);
}

bool HorizontalSwipe::eventFilter(QObject*, QEvent* event) {
  switch (event->type()) {
    case QEvent::Wheel: {
      auto* wheel = static_cast<QWheelEvent*>(event);
      if (wheel->phase() == Qt::ScrollBegin) endGesture();
      const QPoint pixels = wheel->pixelDelta();
      const QPoint angle = wheel->angleDelta();
      const qreal dx = !pixels.isNull() ? pixels.x() : angle.x() * kNotchPixels / 120.0;
      const qreal dy = !pixels.isNull() ? pixels.y() : angle.y() * kNotchPixels / 120.0;
      if (wheel->phase() == Qt::ScrollEnd || wheel->phase() == Qt::ScrollMomentum) {
        // The glide after the fingers left belongs to the gesture that already stepped.
        if (wheel->phase() == Qt::ScrollEnd) endGesture();
        return false;
      }
      if (std::abs(dx) <= std::abs(dy)) return false;
      travel(dx);
      if (wheel->phase() == Qt::NoScrollPhase) rest_->start();
      wheel->accept();
      return true;
    }
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      pressed_ = mouse->button() == Qt::LeftButton;
      dragging_ = false;
      pressAt_ = mouse->globalPosition().toPoint();
      return false;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (!pressed_ || !(mouse->buttons() & Qt::LeftButton)) return false;
      const QPoint moved = mouse->globalPosition().toPoint() - pressAt_;
      if (!dragging_) {
        if (std::abs(moved.x()) > kDragSlop && std::abs(moved.x()) > std::abs(moved.y())) {
          dragging_ = true;
          endGesture();
        } else if (std::abs(moved.y()) > kDragSlop) {
          pressed_ = false;
          return false;
        } else {
          return false;
        }
      }
      // A drag's travel is where the pointer is now, not a sum of steps.
      travelled_ = 0;
      travel(moved.x());
      return true;
    }
    case QEvent::MouseButtonRelease: {
      const bool wasDragging = dragging_;
      pressed_ = dragging_ = false;
      if (!wasDragging) return false;
      endGesture();
      return true;
    }
    default:
      return false;
  }
}

}  // namespace corvane::app
