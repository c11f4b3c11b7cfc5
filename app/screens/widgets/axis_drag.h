#pragma once

#include <QPoint>
#include <QPointF>
#include <functional>
#include <utility>

class QEvent;
class QWheelEvent;

namespace corvane::app {

// A left-button press that becomes a drag along one axis: once it has moved past `slop` more
// along the axis than across it. A press that moves across first is given up for the rest of
// that press, so that what lies below (a list scrolling the other way) keeps it. Gestures that
// follow a pointer (a sideways swipe, a pull down to refresh) read the mouse events of their
// widget through it.
class AxisDrag {
 public:
  enum class Axis { horizontal, vertical };
  // `either` starts a drag towards both ends of the axis; `forward` only towards its positive
  // end (right, or down), and a press moved back past the slop is given up.
  enum class Sense { either, forward };
  // How far a press must move before it counts as a drag.
  static constexpr int slop = 10;

  // With each move of a drag: where the pointer is now from where it was pressed, and whether
  // this move made the press a drag.
  using Moved = std::function<void(QPoint travel, bool began)>;
  using Ended = std::function<void()>;

  AxisDrag(Axis axis, Sense sense, Moved moved, Ended ended)
      : axis_(axis), sense_(sense), moved_(std::move(moved)), ended_(std::move(ended)) {}

  // Follows one event of the watched widget; events other than the mouse's mean nothing to it.
  // `mayStart`: whether a press now may become a drag at all. True when the drag took the
  // event (a move or the release of a drag): the widget below does not see it then.
  bool follow(QEvent* event, bool mayStart = true);
  bool isDragging() const { return dragging_; }
  // Gives up the press under way: its further moves and its release mean nothing.
  void cancel() { pressed_ = dragging_ = false; }

 private:
  Axis axis_;
  Sense sense_;
  Moved moved_;
  Ended ended_;
  bool pressed_ = false;
  bool dragging_ = false;
  QPoint pressAt_;
};

// A wheel event's travel in logical pixels: the trackpad's pixels when it gives them, else its
// angle with a notch (120 eighths of a degree) standing for `notchPixels`.
QPointF wheelTravel(const QWheelEvent* wheel, qreal notchPixels);

}  // namespace corvane::app
