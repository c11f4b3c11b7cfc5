#pragma once

#include <QWidget>

namespace corvane::app {

// Tells the widgets below it whether their layer (the shell or the full player) is the one on
// screen, so progress displays of a covered layer stop following playback.
class PlayerViewActivity : public QWidget {
  Q_OBJECT
 public:
  PlayerViewActivity(bool active, QWidget* child, QWidget* parent = nullptr);

  bool active() const { return active_; }
  // Notifies only when the value changes.
  void setActive(bool active);

  static PlayerViewActivity* of(const QWidget* widget);
  // True with no marker above the widget.
  static bool isActive(const QWidget* widget);

 Q_SIGNALS:
  void activeChanged(bool active);

 private:
  bool active_;
};

}  // namespace corvane::app
