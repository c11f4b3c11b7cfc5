#pragma once

#include <functional>

#include "app/screens/widgets/clickable.h"

class QVariantAnimation;

namespace corvane::app {

class PlaybackTint;

// The round play/pause button of the full player; its fill follows playback. A click, Space or
// Enter calls the pause action while playing, else the play action; the owner passes the new
// flag.
class PlayPauseButton : public Clickable {
  Q_OBJECT
 public:
  PlayPauseButton(int size, std::function<void()> play, std::function<void()> pause,
                  bool playing, QWidget* parent = nullptr);
  void setPlaying(bool playing);
  bool playing() const;
  QColor fillColor() const;
  QSize sizeHint() const override;
  // The room the glow takes around the circle on each side.
  static constexpr int glowMargin = 14;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int size_;
  std::function<void()> play_;
  std::function<void()> pause_;
  PlaybackTint* tint_;
  // The glyph's swap when playback starts or stops: 0 at its start, 1 at rest.
  QVariantAnimation* swap_;
};

}  // namespace corvane::app
