#include "app/screens/widgets/glyph.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTransform>

namespace corvane::app {

namespace {

// Laid out for an 8-unit box (one unit is three grid units): strokes 1.4 wide, inset 0.7.
void paintCaptionGlyph(QPainter& p, Glyph glyph, QPen pen) {
  constexpr qreal u = 3.0;
  constexpr qreal s = 8 * u;
  constexpr qreal i = 0.7 * u;
  pen.setWidthF(1.4 * u);
  p.setPen(pen);
  switch (glyph) {
    case Glyph::windowMinimize:
      p.drawLine(QPointF(i, s / 2), QPointF(s - i, s / 2));
      break;
    case Glyph::windowMaximize:
      p.drawRoundedRect(QRectF(QPointF(i, i), QPointF(s - i, s - i)), 1.6 * u, 1.6 * u);
      break;
    case Glyph::windowRestore: {
      const qreal q = s / 4;
      p.drawRoundedRect(QRectF(QPointF(i, q + i), QPointF(s - q - i, s - i)), 1.2 * u, 1.2 * u);
      p.drawPolyline(QPolygonF({QPointF(q + i, q + i), QPointF(q + i, i), QPointF(s - i, i),
                                QPointF(s - i, s - q - i), QPointF(s - q - i, s - q - i)}));
      break;
    }
    case Glyph::windowClose:
      p.drawLine(QPointF(i, i), QPointF(s - i, s - i));
      p.drawLine(QPointF(s - i, i), QPointF(i, s - i));
      break;
    default:
      break;
  }
}

}  // namespace

void paintGlyph(QPainter& p, Glyph glyph, const QRectF& box, const QColor& color) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // Shapes are drawn on a 24-unit grid.
  const qreal s = std::min(box.width(), box.height()) / 24.0;
  p.translate(box.center().x() - 12 * s, box.center().y() - 12 * s);
  p.scale(s, s);
  QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  switch (glyph) {
    case Glyph::musicNote: {
      p.drawLine(QPointF(10, 17), QPointF(10, 5));
      p.drawLine(QPointF(10, 5), QPointF(19, 3));
      p.drawLine(QPointF(19, 3), QPointF(19, 15));
      p.setBrush(color);
      p.drawEllipse(QPointF(7.5, 17.5), 2.5, 2.2);
      p.drawEllipse(QPointF(16.5, 15.5), 2.5, 2.2);
      break;
    }
    case Glyph::plus:
      p.drawLine(QPointF(12, 5), QPointF(12, 19));
      p.drawLine(QPointF(5, 12), QPointF(19, 12));
      break;
    case Glyph::check:
      p.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19, 7)}));
      break;
    case Glyph::close:
      p.drawLine(QPointF(6, 6), QPointF(18, 18));
      p.drawLine(QPointF(18, 6), QPointF(6, 18));
      break;
    case Glyph::search:
      p.drawEllipse(QPointF(10.5, 10.5), 6, 6);
      p.drawLine(QPointF(15, 15), QPointF(20, 20));
      break;
    case Glyph::back:
      p.drawLine(QPointF(19, 12), QPointF(5, 12));
      p.drawPolyline(QPolygonF({QPointF(11, 6), QPointF(5, 12), QPointF(11, 18)}));
      break;
    case Glyph::more:
      p.setBrush(color);
      p.setPen(Qt::NoPen);
      for (int y : {5, 12, 19}) p.drawEllipse(QPointF(12, y), 1.8, 1.8);
      break;
    case Glyph::pin:
      p.drawPolygon(QPolygonF({QPointF(9, 4), QPointF(15, 4), QPointF(14, 10), QPointF(17, 14),
                               QPointF(7, 14), QPointF(10, 10)}));
      p.drawLine(QPointF(12, 14), QPointF(12, 20));
      break;
    case Glyph::playlist:
      for (int y : {6, 11, 16}) p.drawLine(QPointF(4, y), QPointF(y == 16 ? 11 : 15, y));
      p.drawLine(QPointF(17, 9), QPointF(17, 18));
      p.setBrush(color);
      p.drawEllipse(QPointF(15.5, 18), 2, 1.8);
      break;
    case Glyph::trash:
      p.drawLine(QPointF(4, 7), QPointF(20, 7));
      p.drawLine(QPointF(9, 7), QPointF(10, 4));
      p.drawLine(QPointF(10, 4), QPointF(14, 4));
      p.drawLine(QPointF(14, 4), QPointF(15, 7));
      p.drawPolyline(QPolygonF({QPointF(6, 7), QPointF(7, 20), QPointF(17, 20), QPointF(18, 7)}));
      break;
    case Glyph::edit:
      p.drawPolygon(QPolygonF({QPointF(4, 20), QPointF(5, 15), QPointF(15, 5), QPointF(19, 9),
                               QPointF(9, 19)}));
      break;
    case Glyph::swap:
      p.drawLine(QPointF(4, 8), QPointF(18, 8));
      p.drawPolyline(QPolygonF({QPointF(14, 4), QPointF(18, 8), QPointF(14, 12)}));
      p.drawLine(QPointF(20, 16), QPointF(6, 16));
      p.drawPolyline(QPolygonF({QPointF(10, 12), QPointF(6, 16), QPointF(10, 20)}));
      break;
    case Glyph::link:
      p.drawRoundedRect(QRectF(3, 9, 10, 6), 3, 3);
      p.drawRoundedRect(QRectF(11, 9, 10, 6), 3, 3);
      break;
    case Glyph::download:
      p.drawLine(QPointF(12, 4), QPointF(12, 15));
      p.drawPolyline(QPolygonF({QPointF(7, 10), QPointF(12, 15), QPointF(17, 10)}));
      p.drawLine(QPointF(5, 20), QPointF(19, 20));
      break;
    case Glyph::play:
      p.setBrush(color);
      p.drawPolygon(QPolygonF({QPointF(8, 5), QPointF(19, 12), QPointF(8, 19)}));
      break;
    case Glyph::shuffle:
      p.drawLine(QPointF(4, 17), QPointF(18, 6));
      p.drawLine(QPointF(4, 7), QPointF(9, 11));
      p.drawLine(QPointF(13, 14), QPointF(18, 18));
      p.drawPolyline(QPolygonF({QPointF(15, 5), QPointF(18, 6), QPointF(17, 9)}));
      p.drawPolyline(QPolygonF({QPointF(15, 19), QPointF(18, 18), QPointF(17, 15)}));
      break;
    case Glyph::queue:
      for (int y : {6, 11}) p.drawLine(QPointF(4, y), QPointF(20, y));
      p.drawLine(QPointF(4, 16), QPointF(12, 16));
      p.drawLine(QPointF(17, 13), QPointF(17, 21));
      p.drawLine(QPointF(13, 17), QPointF(21, 17));
      break;
    case Glyph::heart:
    case Glyph::heartFilled: {
      if (glyph == Glyph::heartFilled) p.setBrush(color);
      QPainterPath path;
      path.moveTo(12, 20);
      path.cubicTo(2, 13, 3, 4, 9, 5);
      path.cubicTo(11, 5.5, 12, 7, 12, 8);
      path.cubicTo(12, 7, 13, 5.5, 15, 5);
      path.cubicTo(21, 4, 22, 13, 12, 20);
      p.drawPath(path);
      break;
    }
    case Glyph::share:
      p.drawEllipse(QPointF(17, 6), 2.5, 2.5);
      p.drawEllipse(QPointF(7, 12), 2.5, 2.5);
      p.drawEllipse(QPointF(17, 18), 2.5, 2.5);
      p.drawLine(QPointF(9.2, 10.8), QPointF(14.8, 7.2));
      p.drawLine(QPointF(9.2, 13.2), QPointF(14.8, 16.8));
      break;
    case Glyph::file:
      p.drawPolygon(QPolygonF({QPointF(6, 3), QPointF(14, 3), QPointF(19, 8), QPointF(19, 21),
                               QPointF(6, 21)}));
      p.drawPolyline(QPolygonF({QPointF(14, 3), QPointF(14, 8), QPointF(19, 8)}));
      break;
    case Glyph::warning:
      p.drawPolygon(QPolygonF({QPointF(12, 3), QPointF(22, 20), QPointF(2, 20)}));
      p.drawLine(QPointF(12, 9), QPointF(12, 14));
      p.drawPoint(QPointF(12, 17));
      break;
    case Glyph::dragHandle:
      p.setBrush(color);
      p.setPen(Qt::NoPen);
      for (int x : {9, 15}) {
        for (int y : {6, 12, 18}) p.drawEllipse(QPointF(x, y), 1.6, 1.6);
      }
      break;
    case Glyph::info:
      p.drawEllipse(QPointF(12, 12), 9, 9);
      p.drawLine(QPointF(12, 11), QPointF(12, 17));
      p.drawPoint(QPointF(12, 7.5));
      break;
    case Glyph::windowMinimize:
    case Glyph::windowMaximize:
    case Glyph::windowRestore:
    case Glyph::windowClose:
      paintCaptionGlyph(p, glyph, pen);
      break;
    case Glyph::wifiOff:
      // Three arcs over a dot, struck through from corner to corner.
      for (qreal r : {4.0, 8.0, 12.0}) {
        p.drawArc(QRectF(12 - r, 19 - r, 2 * r, 2 * r), 45 * 16, 90 * 16);
      }
      p.setBrush(color);
      p.drawEllipse(QPointF(12, 19), 1.2, 1.2);
      p.setBrush(Qt::NoBrush);
      p.drawLine(QPointF(3, 3), QPointF(21, 21));
      break;
    case Glyph::globe:
      p.drawEllipse(QPointF(12, 12), 9, 9);
      p.drawEllipse(QPointF(12, 12), 4, 9);
      p.drawLine(QPointF(3, 12), QPointF(21, 12));
      p.drawLine(QPointF(4.5, 7.5), QPointF(19.5, 7.5));
      p.drawLine(QPointF(4.5, 16.5), QPointF(19.5, 16.5));
      break;
    case Glyph::settings: {
      p.drawEllipse(QPointF(12, 12), 3, 3);
      // Eight teeth round a ring.
      QPainterPath gear;
      for (int i = 0; i < 8; ++i) {
        QTransform t;
        t.translate(12, 12);
        t.rotate(i * 45.0);
        gear.addPolygon(t.map(QPolygonF({QPointF(-1.6, -6.5), QPointF(-1.2, -9), QPointF(1.2, -9),
                                         QPointF(1.6, -6.5)})));
      }
      p.drawPath(gear);
      p.drawEllipse(QPointF(12, 12), 6.5, 6.5);
      break;
    }
    case Glyph::chevronRight:
      p.drawPolyline(QPolygonF({QPointF(9, 6), QPointF(15, 12), QPointF(9, 18)}));
      break;
    case Glyph::chevronLeft:
      p.drawPolyline(QPolygonF({QPointF(15, 6), QPointF(9, 12), QPointF(15, 18)}));
      break;
    case Glyph::refresh: {
      p.drawArc(QRectF(5, 5, 14, 14), 60 * 16, 280 * 16);
      p.drawPolyline(QPolygonF({QPointF(15.5, 3.5), QPointF(15.9, 6.8), QPointF(12.6, 7.4)}));
      break;
    }
    case Glyph::key:
      p.drawEllipse(QPointF(8, 12), 4, 4);
      p.drawLine(QPointF(12, 12), QPointF(21, 12));
      p.drawLine(QPointF(18, 12), QPointF(18, 15.5));
      p.drawLine(QPointF(21, 12), QPointF(21, 15));
      break;
    case Glyph::plugin:
      p.drawRoundedRect(QRectF(6, 9, 12, 8), 2.5, 2.5);
      p.drawLine(QPointF(9.5, 4), QPointF(9.5, 9));
      p.drawLine(QPointF(14.5, 4), QPointF(14.5, 9));
      p.drawLine(QPointF(12, 17), QPointF(12, 21));
      break;
    case Glyph::chart:
      p.drawLine(QPointF(4, 20), QPointF(20, 20));
      p.drawLine(QPointF(7, 16), QPointF(7, 12));
      p.drawLine(QPointF(12, 16), QPointF(12, 6));
      p.drawLine(QPointF(17, 16), QPointF(17, 9));
      break;
    case Glyph::lyrics:
      p.drawRoundedRect(QRectF(4, 4, 16, 13), 3, 3);
      p.drawPolyline(QPolygonF({QPointF(8, 17), QPointF(8, 21), QPointF(12, 17)}));
      p.drawLine(QPointF(8, 9), QPointF(16, 9));
      p.drawLine(QPointF(8, 12.5), QPointF(13, 12.5));
      break;
    case Glyph::filter:
      p.drawPolygon(QPolygonF({QPointF(4, 5), QPointF(20, 5), QPointF(14, 12.5), QPointF(14, 19),
                               QPointF(10, 17), QPointF(10, 12.5)}));
      break;
    case Glyph::unfold:
      p.drawPolyline(QPolygonF({QPointF(8, 9), QPointF(12, 5), QPointF(16, 9)}));
      p.drawPolyline(QPolygonF({QPointF(8, 15), QPointF(12, 19), QPointF(16, 15)}));
      break;
    case Glyph::folder:
    case Glyph::folderAdd: {
      const QPolygonF outline({QPointF(3, 6.5), QPointF(3, 5), QPointF(9, 5), QPointF(11, 7),
                               QPointF(21, 7), QPointF(21, 19), QPointF(3, 19)});
      p.drawPolygon(outline);
      if (glyph == Glyph::folderAdd) {
        p.drawLine(QPointF(12, 10.5), QPointF(12, 16.5));
        p.drawLine(QPointF(9, 13.5), QPointF(15, 13.5));
      }
      break;
    }
    case Glyph::storage:
      p.drawEllipse(QRectF(5, 3.5, 14, 5));
      p.drawLine(QPointF(5, 6), QPointF(5, 18));
      p.drawLine(QPointF(19, 6), QPointF(19, 18));
      p.drawArc(QRectF(5, 9, 14, 5), 180 * 16, 180 * 16);
      p.drawArc(QRectF(5, 15.5, 14, 5), 180 * 16, 180 * 16);
      break;
    case Glyph::stop:
      p.setBrush(color);
      p.setPen(Qt::NoPen);
      p.drawRoundedRect(QRectF(6, 6, 12, 12), 2, 2);
      break;
    case Glyph::queueRemove:
      for (int y : {6, 11}) p.drawLine(QPointF(4, y), QPointF(20, y));
      p.drawLine(QPointF(4, 16), QPointF(11, 16));
      p.drawLine(QPointF(14, 17), QPointF(21, 17));
      break;
    case Glyph::removeCircle:
      p.drawEllipse(QPointF(12, 12), 9, 9);
      p.drawLine(QPointF(8, 12), QPointF(16, 12));
      break;
    case Glyph::nowPlaying:
      // Three level bars, as an equaliser shows a sound playing.
      p.setBrush(color);
      p.setPen(Qt::NoPen);
      p.drawRoundedRect(QRectF(5, 9, 3.4, 11), 1.2, 1.2);
      p.drawRoundedRect(QRectF(10.3, 4, 3.4, 16), 1.2, 1.2);
      p.drawRoundedRect(QRectF(15.6, 12, 3.4, 8), 1.2, 1.2);
      break;
    case Glyph::segments:
      // A time line cut into parts.
      p.drawLine(QPointF(3, 12), QPointF(21, 12));
      for (qreal x : {3.0, 10.0, 15.0, 21.0}) p.drawLine(QPointF(x, 8), QPointF(x, 16));
      break;
    case Glyph::chapter: {
      QPainterPath path;
      path.moveTo(7, 4);
      path.lineTo(17, 4);
      path.lineTo(17, 20);
      path.lineTo(12, 16);
      path.lineTo(7, 20);
      path.closeSubpath();
      p.drawPath(path);
      break;
    }
    case Glyph::megaphone: {
      QPainterPath path;
      path.moveTo(4, 10);
      path.lineTo(4, 14);
      path.lineTo(8, 14);
      path.lineTo(17, 19);
      path.lineTo(17, 5);
      path.lineTo(8, 10);
      path.closeSubpath();
      p.drawPath(path);
      p.drawLine(QPointF(8, 14), QPointF(9.5, 19));
      p.drawLine(QPointF(20, 10), QPointF(20, 14));
      break;
    }
    case Glyph::calendar:
      p.drawRoundedRect(QRectF(4, 5.5, 16, 14.5), 2.5, 2.5);
      p.drawLine(QPointF(4, 10), QPointF(20, 10));
      p.drawLine(QPointF(8.5, 3.5), QPointF(8.5, 7));
      p.drawLine(QPointF(15.5, 3.5), QPointF(15.5, 7));
      break;
    case Glyph::shield: {
      QPainterPath path;
      path.moveTo(12, 3);
      path.lineTo(19, 6);
      path.cubicTo(19, 13, 16, 18, 12, 21);
      path.cubicTo(8, 18, 5, 13, 5, 6);
      path.closeSubpath();
      p.drawPath(path);
      break;
    }
    case Glyph::pause:
      p.setBrush(color);
      p.setPen(Qt::NoPen);
      p.drawRoundedRect(QRectF(6, 5, 4, 14), 1, 1);
      p.drawRoundedRect(QRectF(14, 5, 4, 14), 1, 1);
      break;
    case Glyph::skipNext:
    case Glyph::skipPrevious: {
      // One shape, mirrored for the previous track.
      if (glyph == Glyph::skipPrevious) {
        p.translate(24, 0);
        p.scale(-1, 1);
      }
      p.setBrush(color);
      p.drawPolygon(QPolygonF({QPointF(6, 6), QPointF(15, 12), QPointF(6, 18)}));
      p.drawLine(QPointF(18, 6), QPointF(18, 18));
      break;
    }
    case Glyph::replay:
      p.drawArc(QRectF(4, 4, 16, 16), 100 * 16, 290 * 16);
      p.drawPolyline(QPolygonF({QPointF(6.5, 3), QPointF(10.6, 4.2), QPointF(8.6, 8)}));
      break;
    case Glyph::volume:
    case Glyph::volumeMuted:
      p.setBrush(color);
      p.drawPolygon(QPolygonF({QPointF(4, 9.5), QPointF(8, 9.5), QPointF(12, 5.5),
                               QPointF(12, 18.5), QPointF(8, 14.5), QPointF(4, 14.5)}));
      p.setBrush(Qt::NoBrush);
      if (glyph == Glyph::volume) {
        p.drawArc(QRectF(9, 8, 8, 8), -50 * 16, 100 * 16);
        p.drawArc(QRectF(7, 4.5, 14, 15), -55 * 16, 110 * 16);
      } else {
        p.drawLine(QPointF(15, 9.5), QPointF(20, 14.5));
        p.drawLine(QPointF(20, 9.5), QPointF(15, 14.5));
      }
      break;
    case Glyph::loop:
    case Glyph::loopOne: {
      // Two arrows chasing each other round a rounded rectangle.
      QPainterPath top;
      top.moveTo(4, 13);
      top.lineTo(4, 10.5);
      top.cubicTo(4, 8.5, 5, 7.5, 7, 7.5);
      top.lineTo(19.5, 7.5);
      p.drawPath(top);
      p.drawPolyline(QPolygonF({QPointF(16.5, 4.5), QPointF(19.5, 7.5), QPointF(16.5, 10.5)}));
      QPainterPath bottom;
      bottom.moveTo(20, 11);
      bottom.lineTo(20, 13.5);
      bottom.cubicTo(20, 15.5, 19, 16.5, 17, 16.5);
      bottom.lineTo(4.5, 16.5);
      p.drawPath(bottom);
      p.drawPolyline(QPolygonF({QPointF(7.5, 13.5), QPointF(4.5, 16.5), QPointF(7.5, 19.5)}));
      if (glyph == Glyph::loopOne) {
        QPen thin = pen;
        thin.setWidthF(1.8);
        p.setPen(thin);
        p.drawPolyline(QPolygonF({QPointF(10.5, 10.7), QPointF(12.4, 9.6), QPointF(12.4, 14.4)}));
      }
      break;
    }
    case Glyph::timer:
      // A stopwatch: the dial, its hand and the crown.
      p.drawEllipse(QPointF(12, 13.5), 7.5, 7.5);
      p.drawLine(QPointF(12, 13.5), QPointF(12, 9));
      p.drawLine(QPointF(9.5, 2.5), QPointF(14.5, 2.5));
      p.drawLine(QPointF(12, 2.5), QPointF(12, 6));
      p.drawLine(QPointF(18, 6), QPointF(19.5, 4.5));
      break;
    case Glyph::offlinePin:
      // Kept on this device: a check in a ring over a baseline.
      p.drawEllipse(QPointF(12, 12), 9, 9);
      p.drawPolyline(QPolygonF({QPointF(8.5, 11), QPointF(11, 13.5), QPointF(15.5, 8.5)}));
      p.drawLine(QPointF(8, 16.5), QPointF(16, 16.5));
      break;
    case Glyph::chevronDown:
      p.drawPolyline(QPolygonF({QPointF(6, 9), QPointF(12, 15), QPointF(18, 9)}));
      break;
    case Glyph::minus:
      p.drawLine(QPointF(5, 12), QPointF(19, 12));
      break;
    case Glyph::fullscreen:
      p.drawPolyline(QPolygonF({QPointF(4, 9), QPointF(4, 4), QPointF(9, 4)}));
      p.drawPolyline(QPolygonF({QPointF(15, 4), QPointF(20, 4), QPointF(20, 9)}));
      p.drawPolyline(QPolygonF({QPointF(20, 15), QPointF(20, 20), QPointF(15, 20)}));
      p.drawPolyline(QPolygonF({QPointF(9, 20), QPointF(4, 20), QPointF(4, 15)}));
      break;
    case Glyph::fullscreenExit:
      p.drawPolyline(QPolygonF({QPointF(4, 9), QPointF(9, 9), QPointF(9, 4)}));
      p.drawPolyline(QPolygonF({QPointF(15, 4), QPointF(15, 9), QPointF(20, 9)}));
      p.drawPolyline(QPolygonF({QPointF(20, 15), QPointF(15, 15), QPointF(15, 20)}));
      p.drawPolyline(QPolygonF({QPointF(9, 20), QPointF(9, 15), QPointF(4, 15)}));
      break;
    case Glyph::equalizer:
      // Three sliders at different heights.
      for (const qreal x : {6.0, 12.0, 18.0}) p.drawLine(QPointF(x, 4), QPointF(x, 20));
      p.setBrush(color);
      p.drawEllipse(QPointF(6, 15), 2, 2);
      p.drawEllipse(QPointF(12, 8), 2, 2);
      p.drawEllipse(QPointF(18, 13), 2, 2);
      break;
    case Glyph::follow:
      // A target: where playback is.
      p.drawEllipse(QPointF(12, 12), 6.5, 6.5);
      p.drawLine(QPointF(12, 2.5), QPointF(12, 5.5));
      p.drawLine(QPointF(12, 18.5), QPointF(12, 21.5));
      p.drawLine(QPointF(2.5, 12), QPointF(5.5, 12));
      p.drawLine(QPointF(18.5, 12), QPointF(21.5, 12));
      p.setBrush(color);
      p.drawEllipse(QPointF(12, 12), 2, 2);
      break;
    case Glyph::bell: {
      QPainterPath path;
      path.moveTo(6, 17);
      path.lineTo(6, 11);
      path.cubicTo(6, 7.5, 8.5, 5, 12, 5);
      path.cubicTo(15.5, 5, 18, 7.5, 18, 11);
      path.lineTo(18, 17);
      p.drawPath(path);
      p.drawLine(QPointF(4, 17), QPointF(20, 17));
      p.drawLine(QPointF(12, 3), QPointF(12, 5));
      p.drawArc(QRectF(10, 18, 4, 3), 180 * 16, 180 * 16);
      break;
    }
    case Glyph::broadcast:
      p.setBrush(color);
      p.drawEllipse(QPointF(12, 12), 2, 2);
      p.setBrush(Qt::NoBrush);
      p.drawArc(QRectF(7, 7, 10, 10), 135 * 16, 90 * 16);
      p.drawArc(QRectF(7, 7, 10, 10), -45 * 16, 90 * 16);
      p.drawArc(QRectF(3, 3, 18, 18), 135 * 16, 90 * 16);
      p.drawArc(QRectF(3, 3, 18, 18), -45 * 16, 90 * 16);
      break;
    case Glyph::sparkle: {
      // A four-pointed star with hollow sides, and a small one beside it.
      p.setBrush(color);
      p.setPen(Qt::NoPen);
      p.drawPolygon(QPolygonF({QPointF(10, 3), QPointF(12, 10), QPointF(19, 12), QPointF(12, 14),
                               QPointF(10, 21), QPointF(8, 14), QPointF(1, 12), QPointF(8, 10)}));
      p.drawPolygon(QPolygonF({QPointF(19, 2), QPointF(20, 5), QPointF(23, 6), QPointF(20, 7),
                               QPointF(19, 10), QPointF(18, 7), QPointF(15, 6), QPointF(18, 5)}));
      break;
    }
    case Glyph::bug:
      p.drawEllipse(QPointF(12, 14.5), 5, 6.5);
      p.drawArc(QRectF(8.5, 4.5, 7, 6), 0, 180 * 16);
      p.drawLine(QPointF(12, 9), QPointF(12, 21));
      p.drawLine(QPointF(10, 5.5), QPointF(8, 2.5));
      p.drawLine(QPointF(14, 5.5), QPointF(16, 2.5));
      for (qreal y : {11.0, 15.0, 19.0}) {
        p.drawLine(QPointF(7, y), QPointF(3, y - 1.5));
        p.drawLine(QPointF(17, y), QPointF(21, y - 1.5));
      }
      break;
    case Glyph::diamond:
      p.setBrush(color);
      p.drawPolygon(QPolygonF({QPointF(12, 5), QPointF(19, 12), QPointF(12, 19), QPointF(5, 12)}));
      break;
    case Glyph::home:
      // A house: the roof over the walls, with a door.
      p.drawPolyline(QPolygonF({QPointF(3, 11.5), QPointF(12, 3.5), QPointF(21, 11.5)}));
      p.drawPolyline(QPolygonF({QPointF(5.5, 9.5), QPointF(5.5, 20.5), QPointF(18.5, 20.5),
                                QPointF(18.5, 9.5)}));
      p.drawPolyline(QPolygonF({QPointF(10, 20.5), QPointF(10, 14.5), QPointF(14, 14.5),
                                QPointF(14, 20.5)}));
      break;
    case Glyph::library:
      // Records on a shelf: two upright sleeves and a leaning one.
      p.drawLine(QPointF(5, 4), QPointF(5, 20));
      p.drawLine(QPointF(10, 4), QPointF(10, 20));
      p.drawLine(QPointF(14.5, 5), QPointF(19.5, 19.5));
      p.drawLine(QPointF(3, 20.5), QPointF(21, 20.5));
      break;
    case Glyph::error:
      p.drawEllipse(QPointF(12, 12), 9, 9);
      p.drawLine(QPointF(12, 7), QPointF(12, 13));
      p.drawPoint(QPointF(12, 16.5));
      break;
    case Glyph::pauseCircle:
      p.drawEllipse(QPointF(12, 12), 9, 9);
      p.drawLine(QPointF(10, 8.5), QPointF(10, 15.5));
      p.drawLine(QPointF(14, 8.5), QPointF(14, 15.5));
      break;
    case Glyph::hourglass:
      p.drawLine(QPointF(6, 3.5), QPointF(18, 3.5));
      p.drawLine(QPointF(6, 20.5), QPointF(18, 20.5));
      p.drawPolyline(QPolygonF({QPointF(7.5, 3.5), QPointF(7.5, 7), QPointF(12, 12),
                                QPointF(16.5, 17), QPointF(16.5, 20.5)}));
      p.drawPolyline(QPolygonF({QPointF(16.5, 3.5), QPointF(16.5, 7), QPointF(12, 12),
                                QPointF(7.5, 17), QPointF(7.5, 20.5)}));
      break;
  }
  p.restore();
}

QIcon glyphIcon(Glyph glyph, const QColor& color, int size) {
  QPixmap pixmap(size * 2, size * 2);
  pixmap.fill(Qt::transparent);
  {
    QPainter painter(&pixmap);
    paintGlyph(painter, glyph, QRectF(0, 0, size * 2, size * 2), color);
  }
  pixmap.setDevicePixelRatio(2.0);
  return QIcon(pixmap);
}

}  // namespace corvane::app
