#pragma once

#include <QTimer>
#include <QWidget>
#include <optional>

#include "app/core/streams/streams.h"

namespace corvane::app {

namespace player {
class PlayerEngine;
}
class VolumeIndicator;

// Turns a vertical drag or a wheel turn over its child (the artwork) into a volume change and
// shows a volume indicator at the child's right edge until three seconds after the last change.
class VolumeDragController : public QWidget {
  Q_OBJECT
 public:
  static constexpr int hideAfterMs = 3000;

  VolumeDragController(QWidget* child, player::PlayerEngine& engine, QWidget* parent = nullptr);

  double volume() const { return volume_; }
  bool indicatorVisible() const { return indicatorVisible_; }
  void setVolume(double volume);
  VolumeIndicator* indicator() const { return indicator_; }
  // Called by the indicator's slider.
  void restartHideTimer();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void setIndicatorVisible(bool visible);

  QWidget* child_;
  player::PlayerEngine& engine_;
  double volume_ = 0.5;
  int pendingEchoes_ = 0;
  bool indicatorVisible_ = false;
  std::optional<qreal> dragY_;
  QTimer hideTimer_;
  Subscription volumeSubscription_;
  VolumeIndicator* indicator_;
};

// The indicator: a speaker glyph (muted at exactly 0) over a vertical slider of the volume.
class VolumeIndicator : public QWidget {
  Q_OBJECT
 public:
  explicit VolumeIndicator(VolumeDragController& controller);
  QSize sizeHint() const override { return {44, 170}; }
  bool showsMuted() const;
  QRectF trackRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void setFromY(qreal y);
  VolumeDragController& controller_;
};

}  // namespace corvane::app
