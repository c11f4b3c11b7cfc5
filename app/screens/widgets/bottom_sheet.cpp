#include "app/screens/widgets/bottom_sheet.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QApplication>
#include <QChildEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "app/core/theme/motion.h"
#include "app/screens/widgets/modal_route.h"

namespace corvane::app {

namespace {

// Snap points closer than this to the sheet's extent count as where it already is.
constexpr qreal kSame = 0.01;
// Let go below this share of its lowest snap point, a sheet closes.
constexpr qreal kDismissShare = 0.5;

}  // namespace

BottomSheetDrag::BottomSheetDrag(ModalRoute* route, QList<qreal> snapPoints, bool dragToDismiss)
    : QObject(route), route_(route), dragToDismiss_(dragToDismiss) {
  for (qreal point : snapPoints) {
    if (point > 0 && point <= 1) snapPoints_.append(point);
  }
  std::sort(snapPoints_.begin(), snapPoints_.end());
  if (snapPoints_.isEmpty()) snapPoints_ = {1.0};
  settle_.setDuration(settleMs);
  settle_.setEasingCurve(QEasingCurve::OutCubic);
  connect(&settle_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { route_->setSheetHidden(value.toReal()); });
  connect(&settle_, &QVariantAnimation::finished, this, [this] {
    if (closeWhenSettled_) route_->pop();
  });
  route_->setSheetHidden(1.0 - snapPoints_.last());
  route_->installEventFilter(this);
  watch(route_->content());
}

std::optional<qreal> BottomSheetDrag::restingExtent(const QList<qreal>& snapPoints, qreal extent,
                                                    qreal velocity, bool dragToDismiss) {
  if (snapPoints.isEmpty()) return dragToDismiss ? std::nullopt : std::optional<qreal>(1.0);
  if (velocity > flingVelocity) {
    for (auto it = snapPoints.rbegin(); it != snapPoints.rend(); ++it) {
      if (*it < extent - kSame) return *it;
    }
    return dragToDismiss ? std::nullopt : std::optional<qreal>(snapPoints.first());
  }
  if (velocity < -flingVelocity) {
    for (qreal point : snapPoints) {
      if (point > extent + kSame) return point;
    }
    return snapPoints.last();
  }
  if (dragToDismiss && extent < snapPoints.first() * kDismissShare) return std::nullopt;
  qreal nearest = snapPoints.first();
  for (qreal point : snapPoints) {
    if (std::abs(point - extent) < std::abs(nearest - extent)) nearest = point;
  }
  return nearest;
}

qreal BottomSheetDrag::extent() const { return 1.0 - route_->sheetHidden(); }

qreal BottomSheetDrag::sheetHeight() const {
  return std::max(1, route_->contentGeometry().height());
}

void BottomSheetDrag::settleTo(std::optional<qreal> extent) {
  closeWhenSettled_ = !extent.has_value();
  const qreal target = extent ? 1.0 - *extent : 1.0;
  settle_.stop();
  settle_.setStartValue(route_->sheetHidden());
  settle_.setEndValue(target);
  startAnimation(settle_);
}

void BottomSheetDrag::watch(QObject* object) {
  if (!object || !object->isWidgetType()) return;
  object->installEventFilter(this);
  for (QObject* child : object->children()) watch(child);
}

bool BottomSheetDrag::scrollsFirst(QWidget* target, qreal dy) const {
  for (QWidget* w = target; w && w != route_; w = w->parentWidget()) {
    // A slider or a scroll bar's handle follows the pointer itself.
    if (qobject_cast<QAbstractSlider*>(w)) return true;
    auto* area = qobject_cast<QAbstractScrollArea*>(w);
    if (!area) continue;
    const QScrollBar* bar = area->verticalScrollBar();
    if (!bar || bar->minimum() == bar->maximum()) continue;
    // Dragging up moves the list towards its end, dragging down towards its start.
    if (dy < 0 ? bar->value() < bar->maximum() : bar->value() > bar->minimum()) return true;
  }
  return false;
}

void BottomSheetDrag::cancelPress() {
  // A release far outside the widget ends its press without a click or a tap.
  if (!pressTarget_) return;
  const QPointF outside(-1e5, -1e5);
  QMouseEvent release(QEvent::MouseButtonRelease, outside, pressTarget_->mapToGlobal(outside),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  cancelling_ = true;
  QApplication::sendEvent(pressTarget_, &release);
  cancelling_ = false;
}

bool BottomSheetDrag::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ChildAdded) {
    watch(static_cast<QChildEvent*>(event)->child());
    return false;
  }
  if (cancelling_ || route_->isClosing()) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) return false;
      // Presses on the barrier are the route's own.
      if (widget == route_ && !route_->contentGeometry().contains(mouse->position().toPoint())) {
        return false;
      }
      pressed_ = true;
      dragging_ = false;
      pressAt_ = mouse->globalPosition();
      pressHidden_ = route_->sheetHidden();
      pressTarget_ = widget;
      tracker_.reset();
      tracker_.addEvent(mouse);
      return false;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (!pressed_ || !(mouse->buttons() & Qt::LeftButton)) return false;
      const QPointF moved = mouse->globalPosition() - pressAt_;
      if (!dragging_) {
        if (std::abs(moved.y()) < slop || std::abs(moved.y()) < std::abs(moved.x())) return false;
        if (scrollsFirst(pressTarget_, moved.y())) {
          pressed_ = false;
          return false;
        }
        dragging_ = true;
        settle_.stop();
        cancelPress();
      }
      tracker_.addEvent(mouse);
      const qreal lowest = 1.0 - snapPoints_.last();
      route_->setSheetHidden(std::max(lowest, pressHidden_ + moved.y() / sheetHeight()));
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton || !pressed_) return false;
      pressed_ = false;
      if (!dragging_) return false;
      dragging_ = false;
      tracker_.addEvent(mouse);
      settleTo(restingExtent(snapPoints_, extent(), tracker_.velocity().y(), dragToDismiss_));
      return true;
    }
    default:
      return false;
  }
}

}  // namespace corvane::app
