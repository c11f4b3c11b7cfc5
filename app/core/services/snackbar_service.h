#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <chrono>

class QTimer;

namespace corvane::app {

class Snackbar;

// Shows one short message at the bottom edge of `host` (the root of the app), above everything
// else in it. The root of the app creates it and registers it with the messenger key.
class ScaffoldMessenger : public QObject {
  Q_OBJECT
 public:
  explicit ScaffoldMessenger(QWidget* host);
  ~ScaffoldMessenger() override;
  QWidget* host() const { return host_; }

  // Replaces the snackbar shown, if any, at once (no exit animation).
  void showSnackbar(const QString& message, std::chrono::milliseconds duration, bool loading);
  void removeCurrentSnackbar();
  // The snackbar shown, or null.
  Snackbar* currentSnackbar() const { return current_.data(); }

 Q_SIGNALS:
  void snackbarShown(const QString& message);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place();
  QWidget* host_;
  QPointer<Snackbar> current_;
};

// The one snackbar on screen: the message and, while loading, a small spinner after it.
class Snackbar : public QWidget {
  Q_OBJECT
 public:
  Snackbar(const QString& message, bool loading, QWidget* parent);
  QString message() const { return message_; }
  bool isLoading() const { return loading_; }
  // How long it stays before it dismisses itself.
  std::chrono::milliseconds duration() const { return duration_; }
  void setDuration(std::chrono::milliseconds duration) { duration_ = duration; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString message_;
  bool loading_;
  std::chrono::milliseconds duration_{0};
};

// The process-wide key of the app's one live messenger.
class MessengerKey {
 public:
  ScaffoldMessenger* currentState() const { return messenger_.data(); }
  void attach(ScaffoldMessenger* messenger) { messenger_ = messenger; }

 private:
  QPointer<ScaffoldMessenger> messenger_;
};

// Short messages at the bottom of the app, from code that has no screen of its own.
class SnackbarService {
 public:
  SnackbarService() = delete;

  static constexpr std::chrono::milliseconds defaultDuration{2000};
  static constexpr std::chrono::milliseconds loadingDuration{60000};

  static MessengerKey& messengerKey();
  // Shows `message`; a loading message stays 60 seconds whatever `duration` says. Without a
  // live messenger (before the app is built, after it is gone) it prints a line and shows
  // nothing.
  static void showMessage(const QString& message,
                          std::chrono::milliseconds duration = defaultDuration,
                          bool loading = false);
};

}  // namespace corvane::app
