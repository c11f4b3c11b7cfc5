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
#include "tests/app_support/app_test_support.h"

namespace corvane::app::testing {

// The kit's tests keep their files apart from the user's and fail a widget built outside the
// localisation scope; set before the first test.
inline const bool kKitTestModes = [] {
  QStandardPaths::setTestModeEnabled(true);
  l10n::strictLocalizationScopes() = true;
  return true;
}();

// A themed window with the app's catalogue (English), shown at that size.
inline std::unique_ptr<QWidget> themedHost(int width, int height,
                                           const QString& language = QStringLiteral("en")) {
  app();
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
