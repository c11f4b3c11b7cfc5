#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QVariantAnimation>
#include <optional>

#include "app/screens/widgets/velocity_tracker.h"

class QWidget;

namespace corvane::app {

class ModalRoute;

// Turns the content of a bottom route into a sheet the pointer moves. A vertical drag that
// starts anywhere on the sheet (except on a slider, or in a list that can still scroll that
// way) moves it; on release it settles at the nearest snap point, or at the next one in the
// direction of a fling, and closes its route when dragged or flung below its lowest point. The
// widget the drag started on gets its press cancelled, so a drag never also taps an entry.
// Made by the route for Options::sheet.draggable; sheets need nothing of their own.
class BottomSheetDrag : public QObject {
  Q_OBJECT
 public:
  // Pixels the pointer moves before a press becomes a drag.
  static constexpr qreal slop = 8;
  // Logical pixels per second from which a release counts as a fling.
  static constexpr qreal flingVelocity = 700;
  static constexpr int settleMs = 220;

  BottomSheetDrag(ModalRoute* route, QList<qreal> snapPoints, bool dragToDismiss);

  // Where a sheet let go at `extent` (the fraction of its height shown) moving at `velocity`
  // (downwards positive) comes to rest; none when it closes. `snapPoints` ascend.
  static std::optional<qreal> restingExtent(const QList<qreal>& snapPoints, qreal extent,
                                            qreal velocity, bool dragToDismiss);

  const QList<qreal>& snapPoints() const { return snapPoints_; }
  // The fraction of the sheet's height shown now.
  qreal extent() const;
  bool dragging() const { return dragging_; }
  // Moves the sheet to that extent (animated unless motion is off); none closes the route.
  void settleTo(std::optional<qreal> extent);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void watch(QObject* object);
  bool scrollsFirst(QWidget* target, qreal dy) const;
  qreal sheetHeight() const;
  void cancelPress();

  ModalRoute* route_;
  QList<qreal> snapPoints_;
  bool dragToDismiss_;
  bool pressed_ = false;
  bool dragging_ = false;
  bool cancelling_ = false;
  QPointF pressAt_;
  qreal pressHidden_ = 0;
  QPointer<QWidget> pressTarget_;
  VelocityTracker tracker_;
  QVariantAnimation settle_;
  bool closeWhenSettled_ = false;
};

}  // namespace corvane::app
