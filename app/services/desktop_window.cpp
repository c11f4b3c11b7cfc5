#include "app/services/desktop_window.h"

#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QPixmapCache>
#include <QScreen>
#include <algorithm>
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
// Where the window was and how large: the next start opens it there.
constexpr auto kGeometryKey = "windowGeometry";

constexpr const char* kDesktopWindowLog = "DesktopWindow";

// Turns the window's close requests into the close action and passes its visibility changes
// to the tray.
class CloseListener : public QObject {
 public:
  bool preventClose = false;

  bool eventFilter(QObject* watched, QEvent* event) override;
};

struct DesktopWindowState {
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

DesktopWindowState& desktopWindowState() {
  static DesktopWindowState* s = new DesktopWindowState;
  return *s;
}

CloseListener& closeListener() {
  if (!desktopWindowState().listener)
    desktopWindowState().listener = std::make_unique<CloseListener>();
  return *desktopWindowState().listener;
}

// The rectangle moved into the free part of the screen that holds most of it (the primary
// screen when none does), and made smaller where it is larger: a window that was on a screen
// since taken away, or partly below the edge, opens whole on a screen there is.
QRect insideScreen(const QRect& wanted) {
  QRect area;
  qint64 most = 0;
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect common = screen->availableGeometry() & wanted;
    const qint64 shared = qint64(common.width()) * common.height();
    if (shared > most) {
      most = shared;
      area = screen->availableGeometry();
    }
  }
  if (area.isEmpty() && QGuiApplication::primaryScreen()) {
    area = QGuiApplication::primaryScreen()->availableGeometry();
  }
  if (area.isEmpty()) return wanted;
  const QSize size = wanted.size().boundedTo(area.size());
  const int x = std::clamp(wanted.x(), area.left(), area.left() + area.width() - size.width());
  const int y = std::clamp(wanted.y(), area.top(), area.top() + area.height() - size.height());
  return QRect(QPoint(x, y), size);
}

// The window draws its own frame, so its own rectangle is all of it. The toolkit's encoding of
// a window's place is not used: it makes room for a title bar the window does not have, and
// a window at the top of the screen came back that much lower at every start.
QString storedPlace(const QWidget& window) {
  const QRect place = window.isMaximized() || window.isFullScreen() ? window.normalGeometry()
                                                                     : window.geometry();
  const QJsonObject object{{QStringLiteral("x"), place.x()},
                           {QStringLiteral("y"), place.y()},
                           {QStringLiteral("width"), place.width()},
                           {QStringLiteral("height"), place.height()},
                           {QStringLiteral("maximized"), window.isMaximized()}};
  return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void restorePlace(QWidget& window, const QString& stored) {
  const QJsonObject object = QJsonDocument::fromJson(stored.toUtf8()).object();
  const QRect place(object.value(QStringLiteral("x")).toInt(),
                    object.value(QStringLiteral("y")).toInt(),
                    object.value(QStringLiteral("width")).toInt(),
                    object.value(QStringLiteral("height")).toInt());
  if (place.isValid()) {
    window.setGeometry(insideScreen(place));
    if (object.value(QStringLiteral("maximized")).toBool()) {
      window.setWindowState(window.windowState() | Qt::WindowMaximized);
    }
  } else if (window.restoreGeometry(QByteArray::fromBase64(stored.toLatin1()))) {
    // Stored by an earlier version in the toolkit's encoding; written anew at the next quit.
    if (!window.isMaximized()) window.setGeometry(insideScreen(window.geometry()));
  }
}

QWidget& requireWindow() {
  QWidget* window = desktopWindowState().window;
  if (!window) throw std::runtime_error("No application window");
  return *window;
}

void onCloseRequest() {
  if (desktopWindowState().quitting) return;
  switch (DesktopWindow::effectiveCloseAction()) {
    case DesktopCloseAction::tray: {
      auto hiding = DesktopWindow::hide();
      break;
    }
    case DesktopCloseAction::minimize:
      if (QWidget* window = desktopWindowState().window) window->showMinimized();
      break;
    case DesktopCloseAction::quit: {
      auto quitting = DesktopWindow::quit();
      break;
    }
  }
}

bool CloseListener::eventFilter(QObject* watched, QEvent* event) {
  if (watched != desktopWindowState().window.data()) return false;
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
  desktopWindowState().window = window;
  // Its hiding to the tray and its minimising are the app's pause.
  platform::AppLifecycle::instance().watchWindow(window);
}
QWidget* DesktopWindow::window() { return desktopWindowState().window; }
bool DesktopWindow::customFrameActive() { return desktopWindowState().customFrameActive; }
DesktopCloseActionValue& DesktopWindow::closeAction() { return desktopWindowState().closeAction; }

QCoro::Task<> DesktopWindow::initialize() {
  if (desktopWindowState().customFrameActive) co_return;
  try {
    QWidget& window = requireWindow();
    setFrameless(window, true);
    window.setMinimumSize(380, 560);
    // The frame and its caption are drawn by the app on the dark base colour.
    window.setProperty("corvaneBrightness", QStringLiteral("dark"));
    desktopWindowState().customFrameActive = true;
  } catch (...) {
    // the system's frame serves instead
    log::error(kDesktopWindowLog, QStringLiteral("Custom window frame unavailable"),
               std::current_exception());
    try {
      if (QWidget* window = desktopWindowState().window) setFrameless(*window, false);
    } catch (...) {
      // the window keeps whichever frame it has
      log::error(kDesktopWindowLog, QStringLiteral("Restoring the system frame failed"),
                 std::current_exception());
    }
  }
}

QCoro::Task<> DesktopWindow::attach() {
  if (!desktopWindowState().customFrameActive || desktopWindowState().settings) co_return;
  desktopWindowState().settings.emplace(db::DBProvider::db);
  auto readingAction = logged(
      kDesktopWindowLog, QStringLiteral("Reading the close action failed, the default holds"),
      desktopWindowState().settings->getSettingStr(QString::fromLatin1(kCloseActionKey)));
  if (const auto stored = co_await readingAction) {
    desktopWindowState().closeAction.setValue(parseDesktopCloseAction(*stored));
  }
  auto readingGeometry = logged(
      kDesktopWindowLog, QStringLiteral("Reading the window geometry failed, the default holds"),
      desktopWindowState().settings->getSettingStr(QString::fromLatin1(kGeometryKey)));
  if (const auto stored = co_await readingGeometry) {
    QWidget* window = desktopWindowState().window;
    if (*stored && window) restorePlace(*window, **stored);
  }
  DesktopTray::setWindowControls(trayControls());
  auto starting = DesktopTray::start();
  co_await starting;
  QWidget* window = desktopWindowState().window;
  if (!window) co_return;
  if (!desktopWindowState().listening) {
    window->installEventFilter(&closeListener());
    desktopWindowState().listening = true;
  }
  closeListener().preventClose = true;
}

DesktopCloseAction DesktopWindow::effectiveCloseAction() {
  const DesktopCloseAction action = desktopWindowState().closeAction.value();
  if (action == DesktopCloseAction::tray && !DesktopTray::isRunning()) {
    return DesktopCloseAction::minimize;
  }
  return action;
}

QCoro::Task<> DesktopWindow::setCloseAction(DesktopCloseAction action) {
  if (action == desktopWindowState().closeAction.value()) co_return;
  desktopWindowState().closeAction.setValue(action);
  if (!desktopWindowState().settings) co_return;
  auto storing = logged(kDesktopWindowLog, QStringLiteral("Saving close action failed"),
                        desktopWindowState().settings->putSettingStr(
                            QString::fromLatin1(kCloseActionKey), desktopCloseActionName(action)));
  co_await storing;
}

bool DesktopWindow::isShown() {
  QWidget* window = desktopWindowState().window;
  return window && window->isVisible() && !window->isMinimized();
}

QCoro::Task<> DesktopWindow::show() {
  if (QWidget* window = desktopWindowState().window) {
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
  if (QWidget* window = desktopWindowState().window) window->hide();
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
  if (desktopWindowState().quitting) co_return;
  desktopWindowState().quitting = true;
  auto stopping = DesktopTray::stop();
  co_await stopping;
  QWidget* window = desktopWindowState().window;
  if (window && desktopWindowState().settings) {
    auto storing = logged(kDesktopWindowLog, QStringLiteral("Saving the window geometry failed"),
                          desktopWindowState().settings->putSettingStr(
                              QString::fromLatin1(kGeometryKey), storedPlace(*window)));
    co_await storing;
    window = desktopWindowState().window;
  }
  if (desktopWindowState().listening && window) window->removeEventFilter(&closeListener());
  desktopWindowState().listening = false;
  closeListener().preventClose = false;
  // The program ends with its last window. Queued: a close request being answered right now
  // would swallow a nested close.
  if (window) QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
}

const l10n::AppLocalizations& DesktopWindow::labels() {
  try {
    if (desktopWindowState().labelsLocale)
      return l10n::lookupAppLocalizations(*desktopWindowState().labelsLocale);
    return l10n::lookupAppLocalizations(
        l10n::resolveAppLocale(std::nullopt, QLocale::system().uiLanguages()));
  } catch (...) {
    // a locale without texts falls back to English
    return l10n::lookupAppLocalizations(l10n::AppLocale{QStringLiteral("en"), {}});
  }
}

void DesktopWindow::setLabelsLocale(const std::optional<l10n::AppLocale>& locale) {
  if (desktopWindowState().labelsLocale == locale) return;
  desktopWindowState().labelsLocale = locale;
  Q_EMIT desktopWindowState().labelsNotifier.changed();
}

DesktopLabelsNotifier& DesktopWindow::labelsNotifier() {
  return desktopWindowState().labelsNotifier;
}

void DesktopWindow::resetForTesting() {
  if (desktopWindowState().listening && desktopWindowState().window)
    desktopWindowState().window->removeEventFilter(&closeListener());
  desktopWindowState().window = nullptr;
  platform::AppLifecycle::instance().watchWindow(nullptr);
  desktopWindowState().customFrameActive = false;
  desktopWindowState().settings.reset();
  desktopWindowState().closeAction.setValue(DesktopCloseAction::tray);
  desktopWindowState().quitting = false;
  desktopWindowState().labelsLocale.reset();
  desktopWindowState().listening = false;
  if (desktopWindowState().listener) desktopWindowState().listener->preventClose = false;
}

}  // namespace corvane::app
