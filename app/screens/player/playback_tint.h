#pragma once

#include <QColor>
#include <QVariantAnimation>

namespace corvane::app {

// The colour of a playback control: the accent red while paused, the accent blue while playing,
// sliding between the two over 200 ms when playback starts or stops.
class PlaybackTint : public QVariantAnimation {
  Q_OBJECT
 public:
  PlaybackTint(bool playing, QObject* parent);
  // Starts the slide only when the flag changed.
  void setPlaying(bool playing);
  bool playing() const { return playing_; }
  QColor color() const;
  // 0 paused .. 1 playing.
  double position() const { return currentValue().toDouble(); }

 private:
  bool playing_;
};

}  // namespace corvane::app
