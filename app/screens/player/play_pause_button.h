#pragma once

#include <QWidget>
#include <functional>

namespace corvane::app {

class PlaybackTint;

// The round play/pause button of the full player; its fill follows playback. A tap calls the
// pause action while playing, else the play action; the owner passes the new flag.
class PlayPauseButton : public QWidget {
  Q_OBJECT
 public:
  PlayPauseButton(int size, std::function<void()> play, std::function<void()> pause,
                  bool playing, QWidget* parent = nullptr);
  void setPlaying(bool playing);
  bool playing() const;
  QColor fillColor() const;
  void click();
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int size_;
  std::function<void()> play_;
  std::function<void()> pause_;
  PlaybackTint* tint_;
};

}  // namespace corvane::app
