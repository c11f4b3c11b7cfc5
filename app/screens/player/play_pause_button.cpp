#include "app/screens/player/play_pause_button.h"

#include <QMouseEvent>
#include <QPainter>

#include "app/core/theme/app_theme.h"
#include "app/screens/player/playback_tint.h"
#include "app/screens/widgets/glyph.h"
#include "app/screens/widgets/radial_glow.h"

namespace corvane::app {

namespace {
constexpr int kGlow = 14;
}

PlayPauseButton::PlayPauseButton(int size, std::function<void()> play,
                                 std::function<void()> pause, bool playing, QWidget* parent)
    : QWidget(parent), size_(size), play_(std::move(play)), pause_(std::move(pause)),
      tint_(new PlaybackTint(playing, this)) {
  setFixedSize(sizeHint());
  setCursor(Qt::PointingHandCursor);
  connect(tint_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

QSize PlayPauseButton::sizeHint() const { return {size_ + 2 * kGlow, size_ + 2 * kGlow}; }

void PlayPauseButton::setPlaying(bool playing) {
  const bool changed = playing != tint_->playing();
  tint_->setPlaying(playing);
  if (changed) update();
}

bool PlayPauseButton::playing() const { return tint_->playing(); }
QColor PlayPauseButton::fillColor() const { return tint_->color(); }

void PlayPauseButton::click() {
  if (playing()) {
    if (pause_) pause_();
  } else if (play_) {
    play_();
  }
}

void PlayPauseButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) click();
}

void PlayPauseButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor fill = tint_->color();
  const QPointF centre = QRectF(rect()).center();
  QColor glow = fill;
  glow.setAlphaF(0.6f);
  paintRadialGlow(p, centre, size_ / 2.0 + kGlow, glow, double(size_) / (size_ + 2 * kGlow));
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawEllipse(centre, size_ / 2.0, size_ / 2.0);
  const qreal icon = size_ / 2.0;
  paintGlyph(p, playing() ? Glyph::pause : Glyph::play,
             QRectF(centre.x() - icon / 2, centre.y() - icon / 2, icon, icon), AppColors::text);
}

}  // namespace corvane::app
