#pragma once

#include <QObject>
#include <functional>

#include "app/screens/widgets/axis_drag.h"

class QTimer;
class QWidget;

namespace corvane::app {

// Turns a horizontal swipe over a widget into a step to the next or the previous page: a
// trackpad's or a tilting wheel's horizontal scrolling, or a pointer or finger dragged sideways.
// Scrolling that a child uses itself (a row of chips that scrolls sideways) never reaches here.
// One gesture makes at most one step.
class HorizontalSwipe : public QObject {
  Q_OBJECT
 public:
  // +1 for the next page (the content moves to the left), -1 for the previous one.
  using Step = std::function<void(int direction)>;

  // Horizontal travel, in logical pixels, that makes a step.
  static constexpr int threshold = 80;

  HorizontalSwipe(QWidget* area, Step step);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void travel(qreal dx);
  void endGesture();

  Step step_;
  // Ends a gesture without phases (a tilting wheel) once the wheel has rested.
  QTimer* rest_;
  qreal travelled_ = 0;
  bool stepped_ = false;
  AxisDrag drag_;
};

}  // namespace corvane::app
