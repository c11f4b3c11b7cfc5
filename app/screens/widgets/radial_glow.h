#pragma once

#include <QColor>
#include <QPointF>
#include <QRadialGradient>

class QPainter;

namespace corvane::app {

// A soft round glow: `color` from the centre out to `solidUntil` (a fraction of the radius),
// then fading to the same colour fully transparent at the radius, so the fade never passes
// through grey. Behind a button, a thumb, a cover (with ArtworkGlowColor's pick) or a page.
QRadialGradient radialGlow(QPointF centre, qreal radius, QColor color, qreal solidUntil = 0);

// Paints that glow as a disc; the painter's pen and brush are left as they were.
void paintRadialGlow(QPainter& painter, QPointF centre, qreal radius, QColor color,
                     qreal solidUntil = 0);

}  // namespace corvane::app
