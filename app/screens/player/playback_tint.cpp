#include "app/screens/player/playback_tint.h"

#include "app/core/theme/app_theme.h"
#include "app/core/theme/motion.h"

namespace corvane::app {

PlaybackTint::PlaybackTint(bool playing, QObject* parent)
    : QVariantAnimation(parent), playing_(playing) {
  setStartValue(0.0);
  setEndValue(1.0);
  setDuration(200);
  setEasingCurve(QEasingCurve::OutCubic);
  // Made while playing: blue at once, without the slide.
  setCurrentTime(playing ? 200 : 0);
}

void PlaybackTint::setPlaying(bool playing) {
  if (playing == playing_) return;
  playing_ = playing;
  setDirection(playing ? Forward : Backward);
  if (state() != Running) startAnimation(this);
}

QColor PlaybackTint::color() const {
  const float t = float(position());
  const QColor a = AppColors::accent, b = AppColors::secondAccent;
  return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t,
                          a.greenF() + (b.greenF() - a.greenF()) * t,
                          a.blueF() + (b.blueF() - a.blueF()) * t);
}

}  // namespace corvane::app
