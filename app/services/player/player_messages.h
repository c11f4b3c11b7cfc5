#pragma once

#include <QObject>
#include <QString>
#include <chrono>

namespace corvane::app::player {

// What the player has to tell the user: a short text and how long it stays. The player has no
// screen of its own; the app's start-up connects `message` to the snackbar, so the player never
// reaches up to the window's parts.
class PlayerMessages : public QObject {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds defaultDuration{2000};

  void post(const QString& text, std::chrono::milliseconds duration = defaultDuration) {
    Q_EMIT message(text, duration);
  }

 Q_SIGNALS:
  void message(const QString& text, std::chrono::milliseconds duration);
};

}  // namespace corvane::app::player
