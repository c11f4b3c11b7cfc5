#pragma once

#include <QColor>
#include <QWidget>

namespace corvane::app {

// A small indeterminate spinning ring: busy buttons, switches and pages.
class ProgressRing : public QWidget {
  Q_OBJECT
 public:
  explicit ProgressRing(int size, QColor color, QWidget* parent = nullptr, qreal stroke = 2.0);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
  qreal stroke_;
  int angle_ = 0;
};

}  // namespace corvane::app
