#include "app/screens/player/play_pause_button.h"

#include <QPainter>
#include <QVariantAnimation>

#include "app/core/theme/app_theme.h"
#include "app/core/theme/motion.h"
#include "app/screens/player/playback_tint.h"
#include "app/screens/widgets/glyph.h"
#include "app/screens/widgets/radial_glow.h"

namespace corvane::app {

PlayPauseButton::PlayPauseButton(int size, std::function<void()> play,
                                 std::function<void()> pause, bool playing, QWidget* parent)
    : Clickable(parent), size_(size), play_(std::move(play)), pause_(std::move(pause)),
      tint_(new PlaybackTint(playing, this)), swap_(new QVariantAnimation(this)) {
  setFixedSize(sizeHint());
  swap_->setObjectName(QStringLiteral("glyphSwap"));
  swap_->setDuration(200);
  swap_->setStartValue(0.0);
  swap_->setEndValue(1.0);
  swap_->setCurrentTime(200);
  connect(swap_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (this->playing()) {
      if (pause_) pause_();
    } else if (play_) {
      play_();
    }
  });
  connect(tint_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

QSize PlayPauseButton::sizeHint() const { return {size_ + 2 * glowMargin, size_ + 2 * glowMargin}; }

void PlayPauseButton::setPlaying(bool playing) {
  const bool changed = playing != tint_->playing();
  tint_->setPlaying(playing);
  if (!changed) return;
  // A change during a swap starts the next one from its beginning.
  swap_->stop();
  startAnimation(swap_);
  update();
}

bool PlayPauseButton::playing() const { return tint_->playing(); }
QColor PlayPauseButton::fillColor() const { return tint_->color(); }

void PlayPauseButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor fill = tint_->color();
  const QPointF centre = QRectF(rect()).center();
  QColor glow = fill;
  glow.setAlphaF(0.6f);
  paintRadialGlow(p, centre, size_ / 2.0 + glowMargin, glow, double(size_) / (size_ + 2 * glowMargin));
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawEllipse(centre, size_ / 2.0, size_ / 2.0);
  const qreal icon = size_ / 2.0;
  const QRectF box(-icon / 2, -icon / 2, icon, icon);
  // The new glyph fades in turning from half a turn to a full one; the old one does the reverse.
  // `turn` is in turns, a full one being the glyph at rest.
  const auto glyph = [&](Glyph g, qreal opacity, qreal turn) {
    if (opacity <= 0) return;
    p.save();
    p.translate(centre);
    if (turn < 1.0) p.rotate(360.0 * (turn - 1.0));
    p.setOpacity(opacity);
    paintGlyph(p, g, box, AppColors::text);
    p.restore();
  };
  const qreal t = swap_->currentValue().toReal();
  const Glyph shown = playing() ? Glyph::pause : Glyph::play;
  if (t < 1.0) {
    const qreal out = QEasingCurve(QEasingCurve::InCubic).valueForProgress(t);
    glyph(playing() ? Glyph::play : Glyph::pause, 1.0 - out, 1.0 - out / 2);
  }
  const qreal in = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t);
  glyph(shown, in, 0.5 + in / 2);
  paintFocusRing(p, size_ / 2.0 + glowMargin);
}

}  // namespace corvane::app
