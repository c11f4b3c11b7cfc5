#include "app/screens/player/player_progress_bar.h"

#include <QVBoxLayout>

#include "app/blocs/media_player/corvane_player_cubit.h"
#include "app/core/theme/app_theme.h"
#include "app/screens/player/gradient_progress_bar.h"
#include "app/screens/player/progress_follower.h"
#include "app/services/corvane_music_player.h"

namespace corvane::app {

PlayerProgressBar::PlayerProgressBar(blocs::CorvanePlayerCubit& player, QWidget* parent)
    : QWidget(parent) {
  QFont font(AppTheme::fontFamily);
  font.setPixelSize(AppTextSizes::body);
  QColor label = AppColors::text;
  label.setAlphaF(0.7f);
  QColor base = AppColors::lightText;
  base.setAlphaF(0.1f);
  using D = GradientProgressBar::Duration;
  bar_ = GradientProgressBar::fromAccentColors(
      D(0), D(0), D(0), false,
      [&player](D target) { auto seeking = player.musicPlayer().seek(target); }, font, label,
      base, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(bar_);
  follower_ = new ProgressFollower(this, player, [this](const blocs::ProgressBarStreams& s) {
    auto ms = [](auto d) { return std::chrono::duration_cast<D>(d); };
    bar_->setValues(ms(s.position), ms(s.duration), ms(s.buffered), s.playing);
  });
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

bool PlayerProgressBar::listening() const { return follower_->listening(); }

void PlayerProgressBar::showEvent(QShowEvent* event) {
  follower_->attach();
  QWidget::showEvent(event);
}

}  // namespace corvane::app
