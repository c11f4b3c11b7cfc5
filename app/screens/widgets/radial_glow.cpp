#include "app/screens/widgets/radial_glow.h"

#include <QPainter>
#include <algorithm>

namespace corvane::app {

QRadialGradient radialGlow(QPointF centre, qreal radius, QColor color, qreal solidUntil) {
  QRadialGradient glow(centre, radius);
  QColor clear = color;
  clear.setAlpha(0);
  glow.setColorAt(0, color);
  if (solidUntil > 0) glow.setColorAt(std::min<qreal>(solidUntil, 1), color);
  glow.setColorAt(1, clear);
  return glow;
}

void paintRadialGlow(QPainter& painter, QPointF centre, qreal radius, QColor color,
                     qreal solidUntil) {
  if (radius <= 0) return;
  painter.save();
  painter.setPen(Qt::NoPen);
  painter.setBrush(radialGlow(centre, radius, color, solidUntil));
  painter.drawEllipse(centre, radius, radius);
  painter.restore();
}

}  // namespace corvane::app
