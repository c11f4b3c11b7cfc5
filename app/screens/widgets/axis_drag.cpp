/*
 * Turns a widget's mouse events into a drag along one axis, and a wheel event into pixels. A press
 * arms the tracker, moves either promote it to a drag or disarm it, and the release ends it. These
 * steps share the pressed and dragging flags, so a move without an armed press before it does
 * nothing.
 */
#include "app/screens/widgets/axis_drag.h"

#include <QMouseEvent>
#include <QWheelEvent>
#include <cmath>

namespace corvane::app {

bool AxisDrag::follow(QEvent* event, bool mayStart) {
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      pressed_ = mouse->button() == Qt::LeftButton && mayStart;
      dragging_ = false;
      pressAt_ = mouse->globalPosition().toPoint();
      return false;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (!pressed_ || !(mouse->buttons() & Qt::LeftButton)) return false;
      const QPoint moved = mouse->globalPosition().toPoint() - pressAt_;
      const int along = axis_ == Axis::horizontal ? moved.x() : moved.y();
      const int across = std::abs(axis_ == Axis::horizontal ? moved.y() : moved.x());
      const int towards = sense_ == Sense::either ? std::abs(along) : along;
      bool began = false;
      if (!dragging_) {
        // With a slop of 10, a sideways move of (12, 5) starts a horizontal drag; (12, 12) does
        // not, and its 12 across gives the press up.
        if (towards > slop && towards > across) {
          dragging_ = began = true;
        } else {
          if (across > slop || (sense_ == Sense::forward && along < -slop)) pressed_ = false;
          return false;
        }
      }
      if (moved_) moved_(moved, began);
      return true;
    }
    case QEvent::MouseButtonRelease: {
      const bool wasDragging = dragging_;
      pressed_ = dragging_ = false;
      if (!wasDragging) return false;
      if (ended_) ended_();
      return true;
    }
    default:
      return false;
  }
}

QPointF wheelTravel(const QWheelEvent* wheel, qreal notchPixels) {
  const QPoint pixels = wheel->pixelDelta();
  if (!pixels.isNull()) return pixels;
  // An angle of 60 at 40 pixels a notch gives 20.
  return QPointF(wheel->angleDelta()) * notchPixels / 120.0;
}

}  // namespace corvane::app
