#pragma once

#include <QColor>
#include <QWidget>
#include <functional>

class QPainter;
class QRectF;
class QVariantAnimation;

namespace corvane::app {

// An indeterminate spinner: a three-quarter arc of the given colour turning once a second, only
// while it is shown.
class ProgressSpinner : public QWidget {
  Q_OBJECT
 public:
  ProgressSpinner(QColor color, int size, qreal strokeWidth, QWidget* parent = nullptr);
  // Drawn at this opacity (0..1).
  void setOpacity(qreal opacity);
  // The spinner's arc in `box` at `angle` degrees, for rows that paint their own spinner.
  static void paintArc(QPainter& p, const QRectF& box, const QColor& color, qreal strokeWidth,
                       int angle);
  // The spinner's turn under `owner`: once round a second, without end, telling `onAngle` each
  // angle. Not started.
  static QVariantAnimation* turn(QObject* owner, std::function<void(int angle)> onAngle);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QColor color_;
  qreal strokeWidth_;
  int angle_ = 0;
  qreal opacity_ = 1.0;
  QVariantAnimation* turn_;
};

}  // namespace corvane::app
