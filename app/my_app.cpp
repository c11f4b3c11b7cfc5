#include "app/my_app.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QGuiApplication>
#include <QLocale>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdio>
#include <stdexcept>

#include <qcoro/qcorosignal.h>

#include "app/blocs/add_to_playlist/add_to_playlist_cubit.h"
#include "app/blocs/backup/backup_cubit.h"
#include "app/blocs/current_playlist/current_playlist_cubit.h"
#include "app/blocs/downloader/downloader_cubit.h"
#include "app/blocs/explore/recently_cubit.h"
#include "app/blocs/global_events/global_events_cubit.h"
#include "app/blocs/history/history_cubit.h"
#include "app/blocs/internet_connectivity/connectivity_cubit.h"
#include "app/blocs/lastdotfm/lastdotfm_cubit.h"
#include "app/blocs/library/library_items_cubit.h"
#include "app/blocs/local_music/local_music_cubit.h"
#include "app/blocs/lyrics/lyrics_cubit.h"
#include "app/blocs/media_player/corvane_player_cubit.h"
#include "app/blocs/mini_player/mini_player_cubit.h"
#include "app/blocs/notification/notification_cubit.h"
#include "app/blocs/player_overlay/player_overlay_cubit.h"
#include "app/blocs/search_suggestions/search_suggestion_bloc.h"
#include "app/blocs/timer/timer_bloc.h"
#include "app/service_locator.h"
#include "app/core/log/named_log.h"
#include "app/core/services/snackbar_service.h"
#include "app/blocs/settings/settings_cubit.h"
#include "app/core/theme/app_theme.h"
#include "app/core/theme/motion.h"
#include "app/core/utils/app_distribution.h"
#include "app/core/utils/settle.h"
#include "app/l10n/app_locale.h"
#include "app/l10n/localization_scope.h"
#include "app/l10n/qt_translations.h"
#include "app/plugins/blocs/import/content_import_cubit.h"
#include "app/plugins/blocs/plugin_bloc.h"
#include "app/plugins/services/plugin_repository_service.h"
#include "app/repository/backup/backup_repository.h"
#include "app/routes/app_router.h"
#include "app/screens/widgets/backup_import_flow.h"
#include "app/screens/widgets/global_event_listener.h"
#include "app/screens/overlays/shortcut_indicator_overlay.h"
#include "app/services/bootstrap.h"
#include "app/services/corvane_music_player.h"
#include "app/platform/connectivity_service.h"
#include "app/services/db/dao/cache_dao.h"
#include "app/services/db/dao/download_dao.h"
#include "app/services/db/dao/history_dao.h"
#include "app/services/db/dao/library_dao.h"
#include "app/services/db/dao/playlist_dao.h"
#include "app/services/db/dao/search_history_dao.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/services/db/dao/track_dao.h"
#include "app/services/db/db_provider.h"
#include "app/services/desktop_window.h"
#include "app/services/discord/discord_service.h"
#include "app/services/keyboard_shortcuts_service.h"
#include "app/services/onboarding_service.h"
#include "app/services/player_initializer.h"
#include "app/services/plugin/plugin_service.h"
#include "app/services/plugin_bootstrap_service.h"
#include "app/services/shortcut_indicator_service.h"
#include "app/screens/utility/timer_view.h"

namespace corvane::app {

namespace {

// An operation that cannot go on in the state the app is in.
class StateError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// Where every debug line of the root goes, as the toolkit's debug console would show it.
void printDebug(const QString& what, const std::exception_ptr& error) {
  std::fprintf(stderr, "%s%s\n", what.toUtf8().constData(),
               log::describeError(error).toUtf8().constData());
  std::fflush(stderr);
}

}  // namespace

// Gives every scrolling view of the app the app's scroll behaviour as it is first shown.
// Views where dragging means something else keep it: text fields select text, lists that
// reorder or drag items move them.
class ScrollBehaviorInstaller : public QObject {
 public:
  explicit ScrollBehaviorInstaller(QWidget* root) : QObject(root), root_(root) {
    qApp->installEventFilter(this);
  }

  static bool wanted(const QAbstractScrollArea* area) {
    // A list whose rows are dragged to reorder them cannot also be dragged to scroll.
    if (area->property("corvaneDragReorders").toBool()) return false;
    if (qobject_cast<const QTextEdit*>(area) || qobject_cast<const QPlainTextEdit*>(area)) {
      return false;
    }
    if (const auto* view = qobject_cast<const QAbstractItemView*>(area)) {
      if (view->dragEnabled() || view->dragDropMode() != QAbstractItemView::NoDragDrop) {
        return false;
      }
    }
    return true;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show) return false;
    auto* area = qobject_cast<QAbstractScrollArea*>(watched);
    if (!area || area->property(kApplied).toBool() || !root_->isAncestorOf(area)) return false;
    area->setProperty(kApplied, true);
    if (wanted(area)) CustomScrollBehavior::apply(area);
    return false;
  }

 private:
  static constexpr const char* kApplied = "corvaneScrollBehavior";
  QWidget* root_;
};

MyApp::OverlayFactory& MyApp::onboardingOverlay() {
  static OverlayFactory factory;
  return factory;
}

MyApp::OverlayFactory& MyApp::pluginBootstrapOverlay() {
  static OverlayFactory factory;
  return factory;
}

std::function<bool()>& MyApp::pluginBootstrapDone() {
  static std::function<bool()> done = [] { return plugins::PluginBootstrapService::isDone; };
  return done;
}

MyApp::IncomingFileFlow& MyApp::backupImportFlow() {
  static IncomingFileFlow flow = &MyApp::showBackupImport;
  return flow;
}

QCoro::Task<> MyApp::showBackupImport(QWidget* context, QString path) {
  auto showing = backup::BackupImportFlow::show(backup::BackupFlowContext::of(context), std::move(path));
  co_await showing;
}

QCoro::Task<> MyApp::recoverLibrary(QWidget* context) {
  auto recovering = backup::BackupImportFlow::recoverLibrary(backup::BackupFlowContext::of(context));
  co_await recovering;
}

MyApp::MyApp(QStringList arguments, QWidget* parent)
    : QWidget(parent), arguments_(std::move(arguments)) {
  setObjectName(QStringLiteral("myApp"));
  AppTheme().apply(this);
  Motion::instance().followDesktop();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  messenger_ = new ScaffoldMessenger(this);
  SnackbarService::messengerKey().attach(messenger_);
  // Everything the root shows, overlays included, finds its texts here.
  localizationScope_ = new l10n::LocalizationScope(this);
  qtTranslations_ = new l10n::QtTranslations(this);
  scrollBehavior_ = new ScrollBehaviorInstaller(this);
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
          &MyApp::onApplicationStateChanged);

  showOnboarding_ = !OnboardingService::isDone();
  showPluginBootstrap_ = !pluginBootstrapDone()();
  auto opening = _openDesktopArguments(arguments_, lifecycle_);
  rebuild();
}

MyApp::~MyApp() {
  // Files still waiting learn that the app is gone; the messenger no longer takes messages.
  lifecycle_->mounted = false;
  if (SnackbarService::messengerKey().currentState() == messenger_) {
    SnackbarService::messengerKey().attach(nullptr);
  }
  if (!lifecycle_->appClosed) {
    lifecycle_->appClosed = true;
    Q_EMIT lifecycle_->changed();
  }
  if (auto* player = corvanePlayerCubit()) player->close();
  discord::DiscordService::clearPresence();
  KeyboardShortcutsHandler::timerPage() = {};
  delete content_.data();
  providers_.reset();
}

void MyApp::setContent(QWidget* widget) {
  delete content_.data();
  content_ = widget;
  layout()->addWidget(widget);
  widget->show();
}

void MyApp::rebuild() {
  auto done = [self = QPointer<MyApp>(this)](bool onboarding) {
    return [self, onboarding] {
      if (!self) return;
      if (onboarding) {
        self->showOnboarding_ = false;
        self->showPluginBootstrap_ = !pluginBootstrapDone()();
      } else {
        self->showPluginBootstrap_ = false;
      }
      // Not from inside the overlay's own handler, which is about to be removed.
      QTimer::singleShot(0, self, [self] {
        if (self) self->rebuild();
      });
    };
  };
  if (showOnboarding_ && onboardingOverlay()) {
    setContent(onboardingOverlay()(done(true)));
    return;
  }
  if (showPluginBootstrap_ && pluginBootstrapOverlay()) {
    QWidget* overlay = pluginBootstrapOverlay()(done(false));
    overlay->setLayoutDirection(Qt::LeftToRight);
    setContent(overlay);
    return;
  }
  if (!providers_) buildApp();
}

void MyApp::buildApp() {
  providers_ = std::make_unique<StateProviders>();
  SettingsCubit& settings = providers_->settingsCubit();
  applyLanguage(settings.state().languageCode);
  connect(&settings, &SettingsCubit::stateChanged, this,
          [this](const SettingsState& state) { applyLanguage(state.languageCode); });
  KeyboardShortcutsHandler::timerPage() = timerPage;

  // The routed screens under the shortcut confirmation card, inside the keyboard shortcuts.
  // The global event listener joins around the pages here.
  ShortcutIndicatorCubit& indicator = providers_->shortcutIndicatorCubit();
  auto* indicated = new ShortcutIndicatorOverlay(
      new GlobalEventListener(AppRouter::globalRouter().build(AppRouter::globalRouterKey(),
                                                              QStringLiteral("/"), this),
                              AppRouter::globalRouterKey(), &providers_->globalEventsCubit()),
      indicator);
  setContent(new KeyboardShortcutsHandler(indicated, KeyboardShortcutsHandler::appTargets(),
                                          &indicator));
  messenger_->removeCurrentSnackbar();

  // At the end of this frame the root navigator exists: files may be opened from then on.
  QTimer::singleShot(0, this, [this] {
    if (lifecycle_->routerReady || !AppRouter::globalRouterKey().currentState()) return;
    lifecycle_->routerReady = true;
    Q_EMIT lifecycle_->changed();
    Q_EMIT routerReady();
  });
}

void MyApp::applyLanguage(const QString& languageCode) {
  // Only a change of the language rebuilds anything.
  if (languageCode_ == languageCode) return;
  languageCode_ = languageCode;
  const std::optional<l10n::AppLocale> locale = l10n::localeForLanguageCode(languageCode);
  // The caption and the tray menu live outside the app's scope and follow it.
  DesktopWindow::setLabelsLocale(locale);
  // Qt's standard controls first, so that one language change event finds both catalogues.
  qtTranslations_->load(l10n::resolveAppLocale(locale, QLocale::system().uiLanguages()));
  localizationScope_->setLocale(locale);
  const QLocale qtLocale(localizationScope_->effectiveLocale().toString());
  QLocale::setDefault(qtLocale);
  setLocale(qtLocale);
}

void MyApp::onApplicationStateChanged(Qt::ApplicationState state) {
  // Only a return to the foreground counts; the first activation is the start itself.
  if (state != Qt::ApplicationActive) {
    if (state != Qt::ApplicationInactive || wasActive_) leftForeground_ = true;
    return;
  }
  wasActive_ = true;
  if (!leftForeground_) return;
  leftForeground_ = false;
  auto health = _ensurePlayerHealthyOnResume();
  auto updates = _checkPluginUpdatesOnResume();
}

QCoro::Task<> MyApp::_ensurePlayerHealthyOnResume() {
  auto attempt = settle([&]() -> QCoro::Task<> {
    auto getting = player::PlayerInitializer::instance().getCorvaneMusicPlayer();
    player::CorvaneMusicPlayer* handler = co_await getting;
    // The player owns its engine for its whole life and nothing closes either, so an unhealthy
    // player is a fault to report, not a state to recover from.
    if (!handler->isPlayerHealthy()) {
      log::warning("MyApp", QStringLiteral("The player is not healthy on resume"));
      co_return;
    }
    handler->syncPublicState();
  });
  const auto outcome = co_await attempt;
  if (outcome.failed())
    printDebug(QStringLiteral("Player health check on resume failed: "), outcome.error);
}

QCoro::Task<> MyApp::_checkPluginUpdatesOnResume() {
  auto attempt = settle([&]() -> QCoro::Task<> {
    const db::SettingsDAO settings(db::DBProvider::db);
    auto syncing = plugins::PluginBootstrapService::syncOnAppOpenIfDue(
        ServiceLocator::pluginService(), plugins::PluginRepositoryService(settings), settings);
    co_await syncing;
  });
  const auto outcome = co_await attempt;
  if (outcome.failed())
    printDebug(QStringLiteral("Plugin update check on resume failed: "), outcome.error);
}

QCoro::Task<> MyApp::_openDesktopArguments(QStringList arguments,
                                           std::shared_ptr<RootLifecycle> lifecycle) {
  for (const QString& argument : arguments) {
    try {
      const QUrl uri(argument, QUrl::StrictMode);
      const QString path =
          uri.isValid() && uri.scheme() == QStringLiteral("file") ? uri.toLocalFile() : argument;
      if (!QFileInfo(path).isFile()) continue;
      auto opening = _openIncomingFile(path, lifecycle);
      co_await opening;
    } catch (const std::exception& e) {
      SnackbarService::showMessage(QString::fromUtf8(e.what()));
    }
  }
}

QCoro::Task<> MyApp::_openIncomingFile(QString path, std::shared_ptr<RootLifecycle> lifecycle) {
  while (!lifecycle->routerReady && !lifecycle->appClosed) {
    auto changed = qCoro(lifecycle.get(), &RootLifecycle::changed);
    co_await changed;
  }
  if (!lifecycle->mounted) {
    throw StateError("Application closed before the document could be opened.");
  }
  Navigator* navigator = AppRouter::globalRouterKey().currentState();
  if (!navigator || !backupImportFlow()) throw StateError("Import screen is unavailable.");
  auto flow = backupImportFlow()(navigator, path);
  co_await flow;
}

}  // namespace corvane::app
