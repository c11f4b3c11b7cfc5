#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/l10n/app_locale.h"
#include "app/l10n/app_localizations.h"
#include "app/services/db/dao/settings_dao.h"

namespace corvane::app {

// What closing the window does.
enum class DesktopCloseAction { tray, minimize, quit };

QString desktopCloseActionName(DesktopCloseAction action);
// The member whose name equals the text exactly; anything else is `tray`.
DesktopCloseAction parseDesktopCloseAction(const std::optional<QString>& text);

// The close action as a value that tells its listeners when it changes.
class DesktopCloseActionValue : public QObject {
  Q_OBJECT
 public:
  DesktopCloseAction value() const { return value_; }
  void setValue(DesktopCloseAction value);

 Q_SIGNALS:
  void changed(DesktopCloseAction value);

 private:
  DesktopCloseAction value_ = DesktopCloseAction::tray;
};

// Tells the parts of the frame outside the app's localisation scope that their catalogue changed.
class DesktopLabelsNotifier : public QObject {
  Q_OBJECT
 Q_SIGNALS:
  void changed();
};

// The app's one window: drawn without the system's caption, its close requests answered by the
// user's close action, shown, hidden and toggled for the tray. Process-wide, no instances.
class DesktopWindow {
 public:
  DesktopWindow() = delete;

  // The top-level window these operations act on; set once before `initialize`.
  static void setWindow(QWidget* window);
  static QWidget* window();

  // Makes the window frameless; on failure it keeps the system caption. Never throws.
  static QCoro::Task<> initialize();
  // Reads the stored close action, puts the window where the last run left it, starts the
  // tray and intercepts close requests; only once, and only with the custom frame active.
  static QCoro::Task<> attach();

  static bool customFrameActive();
  static DesktopCloseActionValue& closeAction();
  // `tray` becomes `minimize` while the tray is not running.
  static DesktopCloseAction effectiveCloseAction();
  static QCoro::Task<> setCloseAction(DesktopCloseAction action);

  static bool isShown();
  static QCoro::Task<> show();
  // Also lets go of the images kept in memory: a hidden window shows none.
  static QCoro::Task<> hide();
  static QCoro::Task<> toggle();
  // Stores the window's geometry for the next start, then ends the program.
  static QCoro::Task<> quit();

  // The catalogue for the parts of the frame outside the app's localisation scope.
  static const l10n::AppLocalizations& labels();
  static void setLabelsLocale(const std::optional<l10n::AppLocale>& locale);
  static DesktopLabelsNotifier& labelsNotifier();

  // Forgets every process-wide value (tests).
  static void resetForTesting();
};

}  // namespace corvane::app
