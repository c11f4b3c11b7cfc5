#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/core/theme/app_theme.h"
#include "app/l10n/localization_scope.h"

namespace corvane::app::testing {

inline QApplication& kitApp() {
  static int argc = 1;
  static char arg0[] = "app_kit_tests";
  static char* argv[] = {arg0, nullptr};
  static QApplication* application = [] {
    QStandardPaths::setTestModeEnabled(true);
    l10n::strictLocalizationScopes() = true;
    return new QApplication(argc, argv);
  }();
  return *application;
}

// Runs the event loop until the condition holds; false when it still does not after ten
// seconds (a bound for a broken test, not a timing).
inline bool runUntil(const std::function<bool()>& condition) {
  kitApp();
  QDeadlineTimer deadline(10000);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

// A themed window with the app's catalogue (English), shown at that size.
inline std::unique_ptr<QWidget> themedHost(int width, int height,
                                           const QString& language = QStringLiteral("en")) {
  kitApp();
  auto host = std::make_unique<QWidget>();
  new l10n::LocalizationScope(host.get(), {language});
  AppTheme().apply(host.get());
  host->resize(width, height);
  host->show();
  return host;
}

// Saves a picture of the widget into the build's test folder, for a look at it.
inline void savePicture(QWidget* widget, const char* name) {
  QCoreApplication::processEvents();
  widget->grab().save(QStringLiteral(CORVANE_BINARY_DIR "/tests/") + name + ".png");
}

}  // namespace corvane::app::testing
