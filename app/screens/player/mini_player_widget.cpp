#include "app/screens/player/mini_player_widget.h"

#include <QGraphicsOpacityEffect>

#include "app/core/theme/motion.h"
#include "app/screens/player/mini_player_card.h"

namespace corvane::app {

MiniPlayerWidget::MiniPlayerWidget(blocs::CorvanePlayerCubit& player, blocs::MiniPlayerCubit& mini,
                                   blocs::PlayerOverlayCubit& overlay,
                                   std::function<void(bridge::Track)> addToPlaylist,
                                   QWidget* parent)
    : QWidget(parent), player_(player), overlay_(overlay),
      addToPlaylist_(std::move(addToPlaylist)) {
  setObjectName(QStringLiteral("miniPlayer"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(0);
  slide_.setDuration(350);
  slide_.setStartValue(0.0);
  slide_.setEndValue(1.0);
  connect(&slide_, &QVariantAnimation::valueChanged, this, [this] { place(); });
  connect(&slide_, &QVariantAnimation::finished, this, [this] {
    if (!shown_ && card_) card_->hide();
  });
  subscription_ = mini.listen([this](const blocs::MiniPlayerState& s) { onState(s); });
}

void MiniPlayerWidget::onState(const blocs::MiniPlayerState& state) {
  const bool visible = state.isVisible();
  if (visible) {
    if (!card_) {
      card_ = new MiniPlayerCard(state, player_, overlay_, addToPlaylist_, this);
      card_->setGraphicsEffect(new QGraphicsOpacityEffect(card_));
    } else {
      card_->setState(state);
    }
  }
  if (visible == shown_) return;
  shown_ = visible;
  if (visible) card_->show();
  slide_.setEasingCurve(visible ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
  slide_.setDirection(visible ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
  if (slide_.state() != QAbstractAnimation::Running) startAnimation(slide_);
}

void MiniPlayerWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

void MiniPlayerWidget::place() {
  if (!card_) return;
  const double t = slide_.currentValue().toDouble();
  const int h = MiniPlayerCard::cardHeight;
  setFixedHeight(int(std::lround(h * t)));
  // From one and a half heights below its place.
  const int drop = int(std::lround(1.5 * h * (1.0 - t)));
  card_->setGeometry(0, drop, width(), h);
  static_cast<QGraphicsOpacityEffect*>(card_->graphicsEffect())->setOpacity(t);
}

}  // namespace corvane::app
