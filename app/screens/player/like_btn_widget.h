#pragma once

#include <QString>
#include <functional>

#include "app/screens/widgets/icon_button.h"

namespace corvane::app {

class PlaybackTint;

// The like toggle of the full player: the glyph shows the liked state, the colour follows
// playback. It only calls back; the owner flips the state.
class LikeBtnWidget : public IconButton {
  Q_OBJECT
 public:
  LikeBtnWidget(bool isLiked, bool isPlaying, QString tooltip, std::function<void()> onLike,
                std::function<void()> onUnlike, QWidget* parent = nullptr);
  void setLiked(bool liked);
  void setPlaying(bool playing);
  bool isLiked() const { return liked_; }
  QColor tint() const;

 private:
  void repaintGlyph();

  bool liked_;
  std::function<void()> onLike_;
  std::function<void()> onUnlike_;
  PlaybackTint* tint_;
};

}  // namespace corvane::app
