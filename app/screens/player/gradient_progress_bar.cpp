/*
 * Maps playback times to fractions of the width for painting, and mouse positions back to times
 * for seeking. Owners push new times through setValues, while presses, moves and releases keep a
 * separate drag fraction that overrides the pushed progress until the button is let go. paintEvent
 * reads both through the ratio and label helpers, so the label, fill and thumb agree during a
 * drag. The colour animation runs from 0 for paused to 1 for playing and only triggers repaints. A
 * release reports the target time through the callback but does not change the stored progress.
 */
#include "app/screens/player/gradient_progress_bar.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "app/core/theme/app_theme.h"
#include "app/core/theme/motion.h"
#include "app/screens/widgets/radial_glow.h"

namespace corvane::app {

namespace {

constexpr qreal kTrackHeight = 6;
// Also the inset that keeps the whole thumb inside the strip at both ends.
constexpr qreal kThumbRadius = 8;

// fmod keeps the sign of its input, so negative hues need one more turn: 375 becomes 15 and -15
// becomes 345.
double wrapHue(double h) {
  h = std::fmod(h, 360.0);
  return h < 0 ? h + 360.0 : h;
}

QColor hsl(double h, double s, double l) {
  return QColor::fromHslF(float(wrapHue(h) / 360.0), float(std::clamp(s, 0.0, 1.0)),
                          float(std::clamp(l, 0.0, 1.0)));
}

}  // namespace

// Returns two colours, a lighter one with a shifted hue and then a darker one at the accent's own
// hue. Both styles give the same count, which lets paintEvent blend the lists pair by pair.
QList<QColor> GradientGenerator::fromAccentColor(const QColor& accent, GradientStyle style) {
  float hf = 0, sf = 0, lf = 0;
  accent.toHsl().getHslF(&hf, &sf, &lf);
  // Qt reports a hue of -1 for greys, which is treated as 0 here.
  const double h = hf < 0 ? 0 : hf * 360.0, s = sf, l = lf;
  if (style == GradientStyle::warmAndRich) {
    double shift = 10, sBoost = 0, lBoost = 0.1;
    // The range wraps around red, hence the "or": hue 350 shifts by 25 to 375, which hsl() turns
    // into 15. Hue 40 falls in the next case and shifts back to 25; others move up by 10.
    if (h >= 300 || h <= 20) {
      shift = 25, sBoost = 0.1, lBoost = 0.05;
    } else if (h < 60) {
      shift = -15, sBoost = 0, lBoost = 0.05;
    }
    return {hsl(h + shift, s + sBoost, std::clamp(l + lBoost, 0.2, 0.85)),
            hsl(h, s, std::clamp(l - 0.05, 0.2, 0.8))};
  }
  // Only the blue and violet ranges shift, so 200 gives 190, 250 gives 242 and 100 stays as it is.
  const double shift = (h >= 180 && h < 240) ? -10 : (h >= 240 && h < 300) ? -8 : 0;
  return {hsl(h + shift, s + 0.08, std::clamp(l + 0.18, 0.0, 0.85)),
          hsl(h, s + 0.05, std::clamp(l - 0.05, 0.2, 0.8))};
}

GradientProgressBar* GradientProgressBar::fromAccentColors(
    Duration progress, Duration total, Duration buffered, bool isPlaying,
    std::function<void(Duration)> onSeek, QFont labelFont, QColor labelColor,
    QColor baseBarColor, QWidget* parent) {
  auto* bar = new GradientProgressBar(
      GradientGenerator::fromAccentColor(AppColors::secondAccent, GradientStyle::lightAndBreezy),
      GradientGenerator::fromAccentColor(AppColors::accent, GradientStyle::warmAndRich),
      std::move(labelFont), labelColor, baseBarColor, parent);
  bar->onSeek_ = std::move(onSeek);
  // The state and the animation's position are set before setValues, which then sees no change and
  // starts no fade on first show. The 200 is the full duration, so a playing bar begins at the
  // value 1.
  bar->isPlaying_ = isPlaying;
  bar->colorAnimation_.setCurrentTime(isPlaying ? 200 : 0);
  bar->setValues(progress, total, buffered, isPlaying);
  return bar;
}

GradientProgressBar::GradientProgressBar(QList<QColor> playing, QList<QColor> paused,
                                         QFont labelFont, QColor labelColor, QColor baseBarColor,
                                         QWidget* parent)
    : QWidget(parent),
      playingColors_(std::move(playing)),
      pausedColors_(std::move(paused)),
      labelFont_(std::move(labelFont)),
      labelColor_(labelColor),
      baseBarColor_(baseBarColor) {
  colorAnimation_.setStartValue(0.0);
  colorAnimation_.setEndValue(1.0);
  colorAnimation_.setDuration(200);
  colorAnimation_.setEasingCurve(QEasingCurve::OutCubic);
  connect(&colorAnimation_, &QVariantAnimation::valueChanged, this,
          qOverload<>(&QWidget::update));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void GradientProgressBar::setValues(Duration progress, Duration total, Duration buffered,
                                    bool isPlaying) {
  progress_ = progress;
  total_ = total;
  buffered_ = buffered;
  if (isPlaying != isPlaying_) {
    isPlaying_ = isPlaying;
    colorAnimation_.setDirection(isPlaying ? QAbstractAnimation::Forward
                                           : QAbstractAnimation::Backward);
    // A fade under way simply turns round where it stands; only an idle one has to be started.
    if (colorAnimation_.state() != QAbstractAnimation::Running) startAnimation(colorAnimation_);
  }
  update();
}

QString GradientProgressBar::formatDuration(Duration d) {
  // Negative times count as zero and part seconds are dropped: 125900 ms gives "2:05".
  const qint64 seconds = std::max<qint64>(0, d.count() / 1000);
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

GradientProgressBar::Duration GradientProgressBar::displayProgress() const {
  if (!dragging_) return progress_;
  return targetFor(dragValue_);
}

double GradientProgressBar::progressRatio() const {
  // Without a known length there is nothing to divide by, so the bar stays empty, even during a
  // drag.
  if (total_.count() <= 0) return 0;
  if (dragging_) return std::clamp(dragValue_, 0.0, 1.0);
  return std::clamp(double(progress_.count()) / double(total_.count()), 0.0, 1.0);
}

double GradientProgressBar::bufferedRatio() const {
  if (total_.count() <= 0) return 0;
  return std::clamp(double(buffered_.count()) / double(total_.count()), 0.0, 1.0);
}

QRect GradientProgressBar::stripRect() const {
  const int labels = QFontMetrics(labelFont_).height();
  // The strip lies under the label row: with a font 17 high it starts at 22, and the height hint
  // is 54.
  return QRect(0, labels + labelGap, width(), stripHeight);
}

QSize GradientProgressBar::sizeHint() const {
  return {320, QFontMetrics(labelFont_).height() + labelGap + stripHeight};
}

double GradientProgressBar::fractionAt(qreal x) const {
  return width() <= 0 ? 0.0 : std::clamp(x / width(), 0.0, 1.0);
}

GradientProgressBar::Duration GradientProgressBar::targetFor(double fraction) const {
  // A quarter of 200000 ms gives 50000.
  const qint64 target = std::llround(std::clamp(fraction, 0.0, 1.0) * double(total_.count()));
  return Duration(std::clamp<qint64>(target, 0, total_.count()));
}

void GradientProgressBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressed_ = true;
  pressX_ = int(event->position().x());
}

void GradientProgressBar::mouseMoveEvent(QMouseEvent* event) {
  if (!pressed_) return;
  const qreal x = event->position().x();
  // Small movements stay a tap until the platform's drag distance is reached, so a shaky click
  // does not count as a drag.
  if (!dragging_ && std::abs(x - pressX_) >= QApplication::startDragDistance()) {
    dragging_ = true;
  }
  if (dragging_) {
    dragValue_ = fractionAt(x);
    update();
  }
}

void GradientProgressBar::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressed_) return;
  pressed_ = false;
  // The fraction must be read before the drag flag is cleared. A drag seeks to its last moved
  // position, a tap to the point of release.
  const double fraction = dragging_ ? dragValue_ : fractionAt(event->position().x());
  // Cleared before the callback, so values the owner sets from inside it show at once.
  dragging_ = false;
  update();
  if (onSeek_) onSeek_(targetFor(fraction));
}

void GradientProgressBar::changeEvent(QEvent* event) {
  // Another gesture took the mouse: the drag ends without a seek.
  if (event->type() == QEvent::EnabledChange || event->type() == QEvent::ActivationChange) {
    // Clearing the press as well keeps the later release from seeking. A press that has not become
    // a drag is left alone.
    if (dragging_ && !isActiveWindow()) {
      dragging_ = pressed_ = false;
      update();
    }
  }
  QWidget::changeEvent(event);
}

void GradientProgressBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRect strip = stripRect();
  const int labels = strip.top() - labelGap;
  p.setFont(labelFont_);
  p.setPen(labelColor_);
  p.drawText(QRect(0, 0, width(), labels), Qt::AlignLeft | Qt::AlignVCenter, positionLabel());
  p.drawText(QRect(0, 0, width(), labels), Qt::AlignRight | Qt::AlignVCenter, totalLabel());

  const double t = colorAnimation_.currentValue().toDouble();
  QList<QColor> gradient;
  if (pausedColors_.size() == playingColors_.size()) {
    for (int i = 0; i < pausedColors_.size(); ++i)
      gradient << blendColors(pausedColors_[i], playingColors_[i], t);
  } else {
    // Lists of different lengths cannot be paired, so the colours switch at the middle of the
    // fade.
    gradient = t < 0.5 ? pausedColors_ : playingColors_;
  }
  const QColor thumb = blendColors(pausedColors_.last(), playingColors_.last(), t);
  const QColor bufferedColor =
      blendColors(withAlpha(AppColors::onBackground, 0.10), withAlpha(thumb, 0.02), 0.08);

  const qreal w = strip.width();
  const qreal c = strip.top() + stripHeight / 2.0;
  auto bar = [&](qreal to) {
    QPainterPath path;
    path.addRoundedRect(QRectF(0, c - kTrackHeight / 2, to, kTrackHeight), 3, 3);
    return path;
  };
  p.setPen(Qt::NoPen);
  p.fillPath(bar(w), baseBarColor_);
  const double b = bufferedRatio();
  if (b > 0 && w * b > 0) p.fillPath(bar(w * b), bufferedColor);
  const double pr = progressRatio();
  // At a width of 320 the thumb's centre runs from 8 to 312, and the played fill ends under it.
  const qreal thumbX = (w - 2 * kThumbRadius) * pr + kThumbRadius;
  if (pr > 0) {
    // The gradient spans the whole strip, not just the played part, so each point keeps its colour
    // as playback advances. A single colour is placed at 0 to avoid dividing by zero.
    QLinearGradient fill(0, 0, w, 0);
    for (int i = 0; i < gradient.size(); ++i)
      fill.setColorAt(gradient.size() == 1 ? 0 : double(i) / (gradient.size() - 1), gradient[i]);
    p.fillPath(bar(thumbX), fill);
  }
  if (dragging_) paintRadialGlow(p, QPointF(thumbX, c), 2 * kThumbRadius + 8, withAlpha(thumb, 0.15));
  // The thumb's shadow.
  paintRadialGlow(p, QPointF(thumbX, c + 1), kThumbRadius + 3, withAlpha(AppColors::scrim, 0.3));
  p.setBrush(AppColors::onBackground);
  p.drawEllipse(QPointF(thumbX, c), kThumbRadius, kThumbRadius);
  p.setBrush(thumb);
  p.drawEllipse(QPointF(thumbX, c), 4, 4);
}

}  // namespace corvane::app
