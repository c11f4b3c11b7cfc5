#include "app/screens/settings/horizontal_swipe.h"

#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <cmath>

namespace corvane::app {

namespace {

// Pixels of travel a wheel's notch (120 eighths of a degree) stands for.
constexpr qreal kNotchPixels = 120;
constexpr int kWheelRestMs = 250;

}  // namespace

HorizontalSwipe::HorizontalSwipe(QWidget* area, Step step)
    : QObject(area),
      step_(std::move(step)),
      drag_(
          AxisDrag::Axis::horizontal, AxisDrag::Sense::either,
          [this](QPoint travelled, bool began) {
            if (began) endGesture();
            // A drag's travel is where the pointer is now, not a sum of steps.
            travelled_ = 0;
            travel(travelled.x());
          },
          [this] { endGesture(); }) {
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
      const QPointF moved = wheelTravel(wheel, kNotchPixels);
      const qreal dx = moved.x();
      const qreal dy = moved.y();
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
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
      return drag_.follow(event);
    default:
      return false;
  }
}

}  // namespace corvane::app
