#include "app/screens/widgets/global_event_listener.h"

#include <QEvent>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QtDebug>

#include "app/blocs/global_events/global_events_cubit.h"
#include "app/bridge/generated/api.h"
#include "app/core/log/named_log.h"
#include "app/core/services/snackbar_service.h"
#include "app/navigation/navigator.h"
#include "app/screens/utility/changelog_screen.h"
#include "app/screens/widgets/corvane_dialog.h"
#include "app/screens/widgets/glyph.h"
#include "app/screens/widgets/modal_route.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/services/plugin/plugin_event_bus.h"
#include "app/utils/launch_url.h"

namespace corvane::app {

namespace {

constexpr const char* kGlobalEventListenerLog = "GlobalEventListener";
const QString kChangelogLocation = QStringLiteral("/Changelog");

QString globalEventListenerQuoted(const QString& text) { return u'"' + text + u'"'; }

// Records the update as announced once its dialog is on screen, however late that is.
class ShownWatcher : public QObject {
 public:
  ShownWatcher(QWidget* dialog, std::function<void()> onShown)
      : QObject(dialog), onShown_(std::move(onShown)) {
    if (dialog->isVisible()) {
      fire();
    } else {
      dialog->installEventFilter(this);
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) fire();
    return QObject::eventFilter(watched, event);
  }

 private:
  void fire() {
    if (auto shown = std::exchange(onShown_, {})) shown();
  }
  std::function<void()> onShown_;
};

}  // namespace

GlobalEventListener::GlobalEventListener(QWidget* child, NavigatorKey& rootNavigatorKey,
                                         GlobalEventsCubit* globalEvents, QWidget* parent)
    : QWidget(parent),
      child_(child),
      rootNavigatorKey_(rootNavigatorKey),
      globalEvents_(globalEvents),
      clock_([] { return std::chrono::steady_clock::now(); }) {
  setObjectName(QStringLiteral("globalEventListener"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(child_);

  pluginEvents_ = plugins::PluginEventBus::instance().listen(
      [this](const bridge::PluginManagerEvent& event) { _onPluginEvent(event); });
  appErrors_ = GlobalEventBus::instance().listen(
      this, [this](const AppErrorPtr& error) { _onAppError(error); });
  if (globalEvents_) {
    connect(globalEvents_.data(), &StateHolderBase::stateChanged, this,
            &GlobalEventListener::onGlobalEvent);
    // An event published before the listener existed is still unseen.
    QTimer::singleShot(0, this, &GlobalEventListener::onGlobalEvent);
  }
}

GlobalEventListener::~GlobalEventListener() {
  pluginEvents_.cancel();
  disconnect(appErrors_);
}

ModalRoute* GlobalEventListener::updateDialog() const {
  return updateDialog_ && !updateDialog_->isClosing() ? updateDialog_.data() : nullptr;
}

void GlobalEventListener::_onPluginEvent(const bridge::PluginManagerEvent& event) {
  using namespace bridge;
  const auto failed = [this](const char* logText, const QString& id, const QString& error,
                             const char* snackbarText) {
    log::info(kGlobalEventListenerLog,
              QString::fromUtf8(logText) + id + QStringLiteral(" — ") + error);
    _throttledSnackbar(QStringLiteral("Plugin ") + globalEventListenerQuoted(id) +
                       QString::fromUtf8(snackbarText) + error);
  };
  if (event.is<PluginManagerEvent_Error>()) {
    const QString& message = event.as<PluginManagerEvent_Error>().message();
    log::info(kGlobalEventListenerLog, QStringLiteral("Plugin system error: ") + message);
    _throttledSnackbar(QStringLiteral("Plugin error: ") + message);
  } else if (event.is<PluginManagerEvent_PluginLoaded>()) {
    log::info(kGlobalEventListenerLog,
              QStringLiteral("Plugin loaded: ") + event.as<PluginManagerEvent_PluginLoaded>().id());
  } else if (event.is<PluginManagerEvent_PluginLoadFailed>()) {
    const auto& e = event.as<PluginManagerEvent_PluginLoadFailed>();
    failed("Plugin load failed: ", e.id(), e.error(), " failed to load: ");
  } else if (event.is<PluginManagerEvent_PluginUnloadFailed>()) {
    const auto& e = event.as<PluginManagerEvent_PluginUnloadFailed>();
    failed("Plugin unload failed: ", e.id(), e.error(), " failed to unload: ");
  } else if (event.is<PluginManagerEvent_PluginInstallFailed>()) {
    const auto& e = event.as<PluginManagerEvent_PluginInstallFailed>();
    failed("Plugin install failed: ", e.id(), e.error(), " install failed: ");
  } else if (event.is<PluginManagerEvent_PluginDeleteFailed>()) {
    const auto& e = event.as<PluginManagerEvent_PluginDeleteFailed>();
    failed("Plugin delete failed: ", e.id(), e.error(), " delete failed: ");
  } else if (event.is<PluginManagerEvent_PluginInstalled>()) {
    if (isVisible()) {
      _throttledSnackbar(textsOf(this).pluginSnackbarInstalled(
          event.as<PluginManagerEvent_PluginInstalled>().id()));
    }
  } else if (event.is<PluginManagerEvent_PluginDeleted>()) {
    if (isVisible()) {
      _throttledSnackbar(
          textsOf(this).pluginSnackbarDeleted(event.as<PluginManagerEvent_PluginDeleted>().id()));
    }
  }
}

void GlobalEventListener::_onAppError(const AppErrorPtr& error) {
  if (!error) return;
  log::info(kGlobalEventListenerLog, QStringLiteral("App error: ") + error->toString());
  if (const auto* notLoaded = dynamic_cast<const PluginNotLoadedError*>(error.get())) {
    _throttledSnackbar(QStringLiteral("Plugin ") +
                       globalEventListenerQuoted(notLoaded->pluginId()) +
                       QStringLiteral(" is not loaded."));
  } else if (const auto* malformed = dynamic_cast<const MalformedMediaIdError*>(error.get())) {
    _throttledSnackbar(QStringLiteral("Malformed media ID: ") + malformed->mediaId());
  } else if (const auto* failure = dynamic_cast<const PluginErrorEvent*>(error.get())) {
    _throttledSnackbar(failure->error());
  }
}

void GlobalEventListener::_throttledSnackbar(const QString& message) {
  const auto now = clock_();
  // A suppressed repeat leaves the remembered time alone: a message repeated every second
  // shows every other time.
  if (lastMessage_ == message && now - lastShown_ < repeatWindow) return;
  lastMessage_ = message;
  lastShown_ = now;
  SnackbarService::showMessage(message);
}

void GlobalEventListener::onGlobalEvent() {
  if (!globalEvents_) return;
  const GlobalEventsState& state = globalEvents_->state();
  if (std::holds_alternative<GlobalEventsInitial>(state) || handled_ == state) return;
  handled_ = state;
  if (const auto* update = std::get_if<UpdateAvailable>(&state)) {
    showUpdateDialog(*update);
  } else if (const auto* notes = std::get_if<WhatIsNewState>(&state)) {
    showChangelog(notes->changelogs);
  }
}

QWidget* GlobalEventListener::place() const {
  if (Navigator* navigator = rootNavigatorKey_.currentState()) return navigator;
  return const_cast<GlobalEventListener*>(this);
}

void GlobalEventListener::showUpdateDialog(const UpdateAvailable& update) {
  log::info(kGlobalEventListenerLog,
            QStringLiteral("Update Available: ") + update.newVer + u'+' + update.newBuild);
  const auto& texts = textsOf(this);
  const QString page = update.projectPage;
  QList<CorvaneDialogAction> actions{
      {texts.buttonLater(), {}, false, false},
      {texts.dialogUpdateNow(), [page] { launch_Url(QUrl(page)); }, false, true},
  };
  ModalRoute* dialog =
      pushCorvaneDialog(place(), texts.dialogUpdateAvailable(),
                        texts.updateAvailableBody(update.newVer, update.newBuild),
                        glyphIcon(Glyph::download, dialog_colors::accent, 48), std::move(actions));
  updateDialog_ = dialog;
  if (!dialog) return;
  QPointer<GlobalEventsCubit> events = globalEvents_;
  new ShownWatcher(dialog, [events, update] {
    if (events) plugins::startDetached(events->markUpdateShown(update));
  });
}

void GlobalEventListener::showChangelog(const QString& changelog) {
  Navigator* navigator = rootNavigatorKey_.currentState();
  if (!navigator) {
    QWidget* page = changelogPage(changelog);
    page->setParent(this);
    page->setGeometry(rect());
    page->show();
    page->raise();
    return;
  }
  const QPixmap covered =
      navigator->isVisible() && navigator->top() ? navigator->top()->grab() : QPixmap();
  RouteMatch route;
  route.location = route.path = kChangelogLocation;
  route.name = QStringLiteral("Changelog");
  route.extra = changelog;
  navigator->push(changelogPage(changelog, covered), route);
}

void GlobalEventListener::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A changelog opened over the listener itself covers it.
  for (auto* page : findChildren<SlideUpPage*>(Qt::FindDirectChildrenOnly))
    page->setGeometry(rect());
}

}  // namespace corvane::app
