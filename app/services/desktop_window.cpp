#include "app/services/desktop_window.h"

#include <QCloseEvent>
#include <QEvent>
#include <QLocale>
#include <QPixmapCache>
#include <exception>
#include <stdexcept>

#include "app/core/log/named_log.h"
#include "app/core/utils/settle.h"
#include "app/platform/app_lifecycle.h"
#include "app/services/db/db_provider.h"
#include "app/services/desktop_tray.h"
#include "app/utils/network_image_cache.h"

namespace corvane::app {

namespace {

constexpr auto kCloseActionKey = "desktopCloseAction";
// Where the window was and how large, as the toolkit encodes it: the next start opens it there.
constexpr auto kGeometryKey = "windowGeometry";

constexpr const char* kLog = "DesktopWindow";

// Turns the window's close requests into the close action and passes its visibility changes
// to the tray.
class CloseListener : public QObject {
 public:
  bool preventClose = false;

  bool eventFilter(QObject* watched, QEvent* event) override;
};

struct State {
  QPointer<QWidget> window;
  bool customFrameActive = false;
  std::optional<db::SettingsDAO> settings;
  DesktopCloseActionValue closeAction;
  bool quitting = false;
  std::optional<l10n::AppLocale> labelsLocale;
  DesktopLabelsNotifier labelsNotifier;
  std::unique_ptr<CloseListener> listener;
  bool listening = false;
};

State& state() {
  static State* s = new State;
  return *s;
}

CloseListener& closeListener() {
  if (!state().listener) state().listener = std::make_unique<CloseListener>();
  return *state().listener;
}

QWidget& requireWindow() {
  QWidget* window = state().window;
  if (!window) throw std::runtime_error("No application window");
  return *window;
}

void onCloseRequest() {
  if (state().quitting) return;
  switch (DesktopWindow::effectiveCloseAction()) {
    case DesktopCloseAction::tray: {
      auto hiding = DesktopWindow::hide();
      break;
    }
    case DesktopCloseAction::minimize:
      if (QWidget* window = state().window) window->showMinimized();
      break;
    case DesktopCloseAction::quit: {
      auto quitting = DesktopWindow::quit();
      break;
    }
  }
}

bool CloseListener::eventFilter(QObject* watched, QEvent* event) {
  if (watched != state().window.data()) return false;
  switch (event->type()) {
    case QEvent::Close:
      if (!preventClose) return false;
      event->ignore();
      onCloseRequest();
      return true;
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange: {
      auto refreshing = DesktopTray::refresh();
      return false;
    }
    default:
      return false;
  }
}

void setFrameless(QWidget& window, bool frameless) {
  const bool wasVisible = window.isVisible();
  window.setWindowFlag(Qt::FramelessWindowHint, frameless);
  // Changing the flags of a shown window hides it.
  if (wasVisible) window.show();
}

// What the tray may do with the window: it is started by the window and knows no more of it.
TrayWindowControls trayControls() {
  TrayWindowControls controls;
  controls.labels = []() -> const l10n::AppLocalizations& { return DesktopWindow::labels(); };
  controls.isShown = [] { return DesktopWindow::isShown(); };
  controls.show = [] { auto showing = DesktopWindow::show(); };
  controls.toggle = [] { auto toggling = DesktopWindow::toggle(); };
  controls.quit = [] { auto quitting = DesktopWindow::quit(); };
  return controls;
}

}  // namespace

QString desktopCloseActionName(DesktopCloseAction action) {
  switch (action) {
    case DesktopCloseAction::tray:
      return QStringLiteral("tray");
    case DesktopCloseAction::minimize:
      return QStringLiteral("minimize");
    case DesktopCloseAction::quit:
      return QStringLiteral("quit");
  }
  return QStringLiteral("tray");
}

DesktopCloseAction parseDesktopCloseAction(const std::optional<QString>& text) {
  if (!text) return DesktopCloseAction::tray;
  for (auto action : {DesktopCloseAction::tray, DesktopCloseAction::minimize,
                      DesktopCloseAction::quit}) {
    if (desktopCloseActionName(action) == *text) return action;
  }
  return DesktopCloseAction::tray;
}

void DesktopCloseActionValue::setValue(DesktopCloseAction value) {
  if (value_ == value) return;
  value_ = value;
  Q_EMIT changed(value);
}

void DesktopWindow::setWindow(QWidget* window) {
  state().window = window;
  // Its hiding to the tray and its minimising are the app's pause.
  platform::AppLifecycle::instance().watchWindow(window);
}
QWidget* DesktopWindow::window() { return state().window; }
bool DesktopWindow::customFrameActive() { return state().customFrameActive; }
DesktopCloseActionValue& DesktopWindow::closeAction() { return state().closeAction; }

QCoro::Task<> DesktopWindow::initialize() {
  if (state().customFrameActive) co_return;
  try {
    QWidget& window = requireWindow();
    setFrameless(window, true);
    window.setMinimumSize(380, 560);
    // The frame and its caption are drawn by the app on the dark base colour.
    window.setProperty("corvaneBrightness", QStringLiteral("dark"));
    state().customFrameActive = true;
  } catch (...) {
    // the system's frame serves instead
    log::error(kLog, QStringLiteral("Custom window frame unavailable"), std::current_exception());
    try {
      if (QWidget* window = state().window) setFrameless(*window, false);
    } catch (...) {
      // the window keeps whichever frame it has
      log::error(kLog, QStringLiteral("Restoring the system frame failed"),
                 std::current_exception());
    }
  }
}

QCoro::Task<> DesktopWindow::attach() {
  if (!state().customFrameActive || state().settings) co_return;
  state().settings.emplace(db::DBProvider::db);
  auto readingAction =
      logged(kLog, QStringLiteral("Reading the close action failed, the default holds"),
             state().settings->getSettingStr(QString::fromLatin1(kCloseActionKey)));
  if (const auto stored = co_await readingAction) {
    state().closeAction.setValue(parseDesktopCloseAction(*stored));
  }
  auto readingGeometry =
      logged(kLog, QStringLiteral("Reading the window geometry failed, the default holds"),
             state().settings->getSettingStr(QString::fromLatin1(kGeometryKey)));
  if (const auto stored = co_await readingGeometry) {
    QWidget* window = state().window;
    if (*stored && window) window->restoreGeometry(QByteArray::fromBase64((*stored)->toLatin1()));
  }
  DesktopTray::setWindowControls(trayControls());
  auto starting = DesktopTray::start();
  co_await starting;
  QWidget* window = state().window;
  if (!window) co_return;
  if (!state().listening) {
    window->installEventFilter(&closeListener());
    state().listening = true;
  }
  closeListener().preventClose = true;
}

DesktopCloseAction DesktopWindow::effectiveCloseAction() {
  const DesktopCloseAction action = state().closeAction.value();
  if (action == DesktopCloseAction::tray && !DesktopTray::isRunning()) {
    return DesktopCloseAction::minimize;
  }
  return action;
}

QCoro::Task<> DesktopWindow::setCloseAction(DesktopCloseAction action) {
  if (action == state().closeAction.value()) co_return;
  state().closeAction.setValue(action);
  if (!state().settings) co_return;
  auto storing = logged(kLog, QStringLiteral("Saving close action failed"),
                        state().settings->putSettingStr(QString::fromLatin1(kCloseActionKey),
                                                        desktopCloseActionName(action)));
  co_await storing;
}

bool DesktopWindow::isShown() {
  QWidget* window = state().window;
  return window && window->isVisible() && !window->isMinimized();
}

QCoro::Task<> DesktopWindow::show() {
  if (QWidget* window = state().window) {
    if (window->isMinimized()) {
      window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    }
    window->show();
    window->raise();
    window->activateWindow();
  }
  auto refreshing = DesktopTray::refresh();
  co_await refreshing;
}

QCoro::Task<> DesktopWindow::hide() {
  if (QWidget* window = state().window) window->hide();
  QPixmapCache::clear();
  NetworkImageCache::instance().clearMemory();
  auto refreshing = DesktopTray::refresh();
  co_await refreshing;
}

QCoro::Task<> DesktopWindow::toggle() {
  if (isShown()) {
    auto hiding = hide();
    co_await hiding;
  } else {
    auto showing = show();
    co_await showing;
  }
}

QCoro::Task<> DesktopWindow::quit() {
  if (state().quitting) co_return;
  state().quitting = true;
  auto stopping = DesktopTray::stop();
  co_await stopping;
  QWidget* window = state().window;
  if (window && state().settings) {
    auto storing = logged(
        kLog, QStringLiteral("Saving the window geometry failed"),
        state().settings->putSettingStr(QString::fromLatin1(kGeometryKey),
                                        QString::fromLatin1(window->saveGeometry().toBase64())));
    co_await storing;
    window = state().window;
  }
  if (state().listening && window) window->removeEventFilter(&closeListener());
  state().listening = false;
  closeListener().preventClose = false;
  // The program ends with its last window. Queued: a close request being answered right now
  // would swallow a nested close.
  if (window) QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
}

const l10n::AppLocalizations& DesktopWindow::labels() {
  try {
    if (state().labelsLocale) return l10n::lookupAppLocalizations(*state().labelsLocale);
    return l10n::lookupAppLocalizations(
        l10n::resolveAppLocale(std::nullopt, QLocale::system().uiLanguages()));
  } catch (...) {
    // a locale without texts falls back to English
    return l10n::lookupAppLocalizations(l10n::AppLocale{QStringLiteral("en"), {}});
  }
}

void DesktopWindow::setLabelsLocale(const std::optional<l10n::AppLocale>& locale) {
  if (state().labelsLocale == locale) return;
  state().labelsLocale = locale;
  Q_EMIT state().labelsNotifier.changed();
}

DesktopLabelsNotifier& DesktopWindow::labelsNotifier() { return state().labelsNotifier; }

void DesktopWindow::resetForTesting() {
  if (state().listening && state().window) state().window->removeEventFilter(&closeListener());
  state().window = nullptr;
  platform::AppLifecycle::instance().watchWindow(nullptr);
  state().customFrameActive = false;
  state().settings.reset();
  state().closeAction.setValue(DesktopCloseAction::tray);
  state().quitting = false;
  state().labelsLocale.reset();
  state().listening = false;
  if (state().listener) state().listener->preventClose = false;
}

}  // namespace corvane::app
