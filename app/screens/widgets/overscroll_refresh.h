#pragma once

#include <QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <functional>

#include "app/screens/widgets/axis_drag.h"

class QScrollArea;
class QTimer;
class QWidget;

namespace corvane::app {

class ProgressSpinner;

// Pull-to-refresh for a scroll area. Scrolling up further while the list is at its top (a mouse
// wheel, a trackpad) or dragging the list down with a pointer or a finger pulls a round
// indicator in from the top edge; a pull that reaches `threshold` runs the refresh, and the
// indicator turns until the refresh ends. A shorter pull springs back and does nothing. While a
// pull is under way the scroll area does not see those events, so the list does not move.
class OverscrollRefresh : public QObject {
  Q_OBJECT
 public:
  using Refresh = std::function<QCoro::Task<>()>;

  // Pull distance, in logical pixels of the indicator's travel, that runs the refresh.
  static constexpr int threshold = 72;

  // Lives as long as the scroll area; `refresh` is called for each completed pull.
  OverscrollRefresh(QScrollArea* area, Refresh refresh);

  // A disabled list cannot be pulled (a pull under way springs back); a running refresh goes on.
  void setEnabled(bool enabled);
  bool isEnabled() const { return enabled_; }
  bool isRefreshing() const { return refreshing_; }
  // How far the list is pulled now, 0 when it is not.
  qreal pull() const { return pull_; }
  QWidget* indicator() const { return indicator_; }

 Q_SIGNALS:
  void refreshingChanged(bool refreshing);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool atTop() const;
  void setPull(qreal pull);
  // The gesture ended: refresh when pulled far enough, spring back either way.
  void release();
  void start();
  void place();
  static QCoro::Task<> run(QPointer<OverscrollRefresh> self, Refresh refresh);

  QScrollArea* area_;
  Refresh refresh_;
  QWidget* indicator_;
  ProgressSpinner* spinner_;
  // Ends a wheel pull that has no gesture phases (a mouse wheel) once the wheel rests.
  QTimer* rest_;
  bool enabled_ = true;
  bool refreshing_ = false;
  qreal pull_ = 0;
  // A pointer drag down, pressed while the list is at its top.
  AxisDrag drag_;
};

}  // namespace corvane::app
