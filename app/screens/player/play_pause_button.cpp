#include "app/screens/player/play_pause_button.h"

#include <QPainter>

#include "app/core/theme/app_theme.h"
#include "app/screens/player/playback_tint.h"
#include "app/screens/widgets/glyph.h"
#include "app/screens/widgets/radial_glow.h"

namespace corvane::app {

PlayPauseButton::PlayPauseButton(int size, std::function<void()> play,
                                 std::function<void()> pause, bool playing, QWidget* parent)
    : Clickable(parent), size_(size), play_(std::move(play)), pause_(std::move(pause)),
      tint_(new PlaybackTint(playing, this)) {
  setFixedSize(sizeHint());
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
  if (changed) update();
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
  paintGlyph(p, playing() ? Glyph::pause : Glyph::play,
             QRectF(centre.x() - icon / 2, centre.y() - icon / 2, icon, icon), AppColors::text);
  paintFocusRing(p, size_ / 2.0 + glowMargin);
}

}  // namespace corvane::app
