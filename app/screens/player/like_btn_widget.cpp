/*
 * Chooses the callback from the current liked state on each click and redraws the heart whenever
 * that state or the playback colour changes.
 */
#include "app/screens/player/like_btn_widget.h"

#include "app/screens/player/playback_tint.h"

namespace corvane::app {

LikeBtnWidget::LikeBtnWidget(bool isLiked, bool isPlaying, QString tooltip,
                             std::function<void()> onLike, std::function<void()> onUnlike,
                             QWidget* parent)
    : IconButton(Glyph::heart, std::move(tooltip),
                 [this] {
                   // The state is read at the click, so one handler serves both directions. It
                   // stays unchanged here until the owner calls setLiked.
                   if (liked_) {
                     if (onUnlike_) onUnlike_();
                   } else if (onLike_) {
                     onLike_();
                   }
                 },
                 parent, 46),
      liked_(isLiked), onLike_(std::move(onLike)), onUnlike_(std::move(onUnlike)),
      tint_(new PlaybackTint(isPlaying, this)) {
  // The colour fades over time, so each step has to set the glyph again.
  connect(tint_, &QVariantAnimation::valueChanged, this, [this] { repaintGlyph(); });
  repaintGlyph();
}

void LikeBtnWidget::setLiked(bool liked) {
  liked_ = liked;
  repaintGlyph();
}

void LikeBtnWidget::setPlaying(bool playing) { tint_->setPlaying(playing); }
QColor LikeBtnWidget::tint() const { return tint_->color(); }

void LikeBtnWidget::repaintGlyph() {
  setGlyph(liked_ ? Glyph::heartFilled : Glyph::heart, tint_->color());
}

}  // namespace corvane::app
