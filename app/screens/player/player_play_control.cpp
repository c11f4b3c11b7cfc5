#include "app/screens/player/player_play_control.h"

#include <QPainter>

#include "app/core/theme/app_theme.h"
#include "app/screens/player/play_pause_button.h"
#include "app/screens/player/playback_tint.h"
#include "app/screens/widgets/glyph.h"
#include "app/core/theme/progress_spinner.h"
#include "app/screens/widgets/radial_glow.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/services/corvane_music_player.h"

namespace corvane::app {

namespace {

constexpr int kGlow = PlayPauseButton::glowMargin;

PlayerPlayControl::Form formOf(const blocs::MiniPlayerState& state) {
  using Form = PlayerPlayControl::Form;
  if (state.isBuffering || state.isLoadingTrack) return Form::spinner;
  if (state.isCompleted) return Form::replay;
  if (state.isError) return Form::error;
  if (state.isVisible()) return Form::playPause;
  return Form::empty;
}

QCoro::Task<> playFromTheStart(player::CorvaneMusicPlayer& music) {
  co_await music.seek(std::chrono::milliseconds(0));
  co_await music.play();
}

}  // namespace

PlayerPlayControl::PlayerPlayControl(player::CorvaneMusicPlayer& music,
                                     const blocs::MiniPlayerState& state, QWidget* parent)
    : Clickable(parent), music_(music), tint_(new PlaybackTint(state.isPlaying, this)) {
  setObjectName(QStringLiteral("playerPlayControl"));
  setFixedSize(sizeHint());
  playPause_ = new PlayPauseButton(
      diameter, [this] { auto playing = music_.play(); },
      [this] { auto pausing = music_.pause(); }, state.isPlaying, this);
  // The control takes the keyboard for the button inside it.
  playPause_->setFocusPolicy(Qt::NoFocus);
  spinner_ = new ProgressSpinner(AppColors::text, 32, 3, this);
  spinner_->move((width() - 32) / 2, (height() - 32) / 2);
  spinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
  connect(tint_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
  connect(this, &QAbstractButton::clicked, this, [this] { activate(); });
  setState(state);
}

QSize PlayerPlayControl::sizeHint() const {
  return {diameter + 2 * kGlow, diameter + 2 * kGlow};
}

QColor PlayerPlayControl::circleColor() const { return tint_->color(); }

void PlayerPlayControl::setState(const blocs::MiniPlayerState& state) {
  form_ = formOf(state);
  const auto& texts = textsOf(this);
  tint_->setPlaying(form_ == Form::replay || (form_ == Form::spinner && state.isPlaying));
  playPause_->setPlaying(state.isPlaying);
  playPause_->setVisible(form_ == Form::playPause);
  spinner_->setVisible(form_ == Form::spinner);
  setCursor(form_ == Form::spinner || form_ == Form::empty ? Qt::ArrowCursor
                                                           : Qt::PointingHandCursor);
  setToolTip(form_ == Form::replay ? texts.trayPlay()
             : form_ == Form::playPause ? (state.isPlaying ? texts.trayPause() : texts.trayPlay())
                                        : QString());
  update();
}

void PlayerPlayControl::activate() {
  switch (form_) {
    case Form::replay: {
      auto replaying = playFromTheStart(music_);
      break;
    }
    case Form::error: {
      auto playing = music_.play();
      break;
    }
    case Form::playPause:
      playPause_->click();
      break;
    case Form::spinner:
    case Form::empty:
      break;
  }
}

void PlayerPlayControl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF centre = QRectF(rect()).center();
  if (form_ != Form::playPause) {
    const QColor fill = tint_->color();
    paintRadialGlow(p, centre, diameter / 2.0 + kGlow, withAlpha(fill, 0.6),
                    double(diameter) / (diameter + 2 * kGlow));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(centre, diameter / 2.0, diameter / 2.0);
    const QRectF icon(centre.x() - 16, centre.y() - 16, 32, 32);
    if (form_ == Form::replay) paintGlyph(p, Glyph::replay, icon, AppColors::text);
    if (form_ == Form::error) paintGlyph(p, Glyph::error, icon, AppColors::text);
  }
  paintFocusRing(p, width() / 2.0);
}

}  // namespace corvane::app
