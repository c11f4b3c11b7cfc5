#pragma once

#include <QAbstractButton>
#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QWidget>
#include <functional>

#include "app/screens/widgets/glyph.h"

class QLabel;
class QVBoxLayout;

namespace corvane::app {

class SettingsTopBar;

// A wide accent button with a leading glyph.
class UpdateActionButton : public QAbstractButton {
  Q_OBJECT
 public:
  UpdateActionButton(Glyph glyph, const QString& label, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Glyph glyph_;
};

// Checks on demand whether a newer version exists and leads to its download. Each showing
// starts one fresh check; a check that could not reach any release source is shown as such,
// with a retry, rather than as "up to date".
class CheckUpdateView : public QWidget {
  Q_OBJECT
 public:
  using Check = std::function<QCoro::Task<QVariantMap>()>;
  using Opener = std::function<void(const QUrl&)>;
  enum class Shown { checking, available, upToDate, failed };

  static inline const QString downloadPageUrl =
      QStringLiteral("https://github.com/corvane-audio/corvane/releases/latest");
  static inline const QString releasesUrl =
      QStringLiteral("https://github.com/corvane-audio/corvane/releases");

  // Without a check, the app's forced update check; without an opener, the system's.
  explicit CheckUpdateView(QWidget* parent = nullptr, Check check = {}, Opener opener = {});

  Shown shown() const { return shown_; }
  SettingsTopBar* topBar() const { return bar_; }
  // The button of the shown answer (download, release list or retry), or null while checking.
  UpdateActionButton* actionButton() const { return action_; }
  QWidget* body() const { return body_; }

 protected:
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void start();
  QCoro::Task<> run(int generation);
  void showChecking();
  void showAnswer(const QVariantMap& answer, bool failed);
  QVBoxLayout* freshBody();

  Check check_;
  Opener opener_;
  SettingsTopBar* bar_ = nullptr;
  QWidget* body_ = nullptr;
  UpdateActionButton* action_ = nullptr;
  Shown shown_ = Shown::checking;
  int generation_ = 0;
  bool restartPending_ = false;
};

}  // namespace corvane::app
