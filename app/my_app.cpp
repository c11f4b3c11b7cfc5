#include "app/blocs/local_music/local_music_cubit.h"
#include "app/services/discord/discord_service.h"
#include "app/my_app.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdio>
#include <stdexcept>

#include <qcoro/qcorosignal.h>

#include "app/blocs/add_to_playlist/add_to_playlist_cubit.h"
#include "app/blocs/current_playlist/current_playlist_cubit.h"
#include "app/blocs/library/library_items_cubit.h"
#include "app/plugins/blocs/import/content_import_cubit.h"
#include "app/plugins/blocs/plugin_bloc.h"
#include "app/core/di/service_locator.h"
#include "app/blocs/global_events/global_events_cubit.h"
#include "app/blocs/internet_connectivity/connectivity_cubit.h"
#include "app/blocs/notification/notification_cubit.h"
#include "app/core/log/named_log.h"
#include "app/core/services/snackbar_service.h"
#include "app/core/settings/settings_cubit.h"
#include "app/core/theme/app_theme.h"
#include "app/core/utils/app_distribution.h"
#include "app/l10n/app_locale.h"
#include "app/routes/app_router.h"
#include "app/screens/widgets/global_event_listener.h"
#include "app/screens/widgets/shortcut_indicator_overlay.h"
#include "app/services/desktop_window.h"
#include "app/services/keyboard_shortcuts_service.h"
#include "app/services/shortcut_indicator_service.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/services/db/db_provider.h"
#include "app/services/onboarding_service.h"

namespace corvane::app {

namespace {

constexpr const char* kLog = "MyApp";

// An operation that cannot go on in the state the app is in.
class StateError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// The locale a stored language code asks for; none follows the system. The localisation
// catalogue's localeForLanguageCode takes this over.
std::optional<QLocale> localeForLanguageCode(const QString& code) {
  const QString normal = code.trimmed().replace(u'-', u'_');
  if (normal.isEmpty()) return std::nullopt;
  const QStringList parts = normal.split(u'_');
  const QString language = parts[0].toLower();
  if (language == QStringLiteral("pt")) return QLocale(QLocale::Portuguese, QLocale::AnyTerritory);
  if (parts.size() > 1 && !parts[1].isEmpty()) return QLocale(language + u'_' + parts[1].toUpper());
  return QLocale(language);
}

// Playback's part: the player handler's health check and revival when the app comes back to the
// foreground (failures printed as "Player health check on resume failed: ").
void ensurePlayerHealthyOnResume() {}
// The plug-in client's part: syncOnAppOpenIfDue of the plug-in bootstrap service (failures
// printed as "Plugin update check on resume failed: ").
void checkPluginUpdatesOnResume() {}
// Playback's part: close corvanePlayerCubit.
void disposeProcessServices() { discord::DiscordService::clearPresence(); }

}  // namespace

StateProviders::StateProviders()
    : pluginBloc_(ServiceLocator::pluginServiceSlot.isSet()
                      ? plugins::PluginBloc::create(ServiceLocator::pluginEventBus(),
                                                    ServiceLocator::pluginService(),
                                                    ServiceLocator::pluginRepositoryService(),
                                                    db::SettingsDAO(db::DBProvider::db))
                      : nullptr),
    // The backup subsystem adds ServiceLocator::backupRepository().automaticIfDue as the check.
      settingsCubit_(
          std::make_unique<SettingsCubit>(SettingsRepository(db::SettingsDAO(db::DBProvider::db)),
                                          SettingsCubit::AutoBackupCheck{})),
      currentPlaylistCubit_(std::make_unique<CurrentPlaylistCubit>(
          db::PlaylistDAO(db::DBProvider::db, db::TrackDAO(db::DBProvider::db)))),
      libraryItemsCubit_(std::make_unique<LibraryItemsCubit>(
          db::LibraryDAO(db::DBProvider::db),
          db::PlaylistDAO(db::DBProvider::db, db::TrackDAO(db::DBProvider::db)))),
      addToPlaylistCubit_(std::make_unique<AddToPlaylistCubit>()),
      notificationCubit_(std::make_unique<NotificationCubit>(
          db::SettingsDAO(db::DBProvider::db), nullptr, &AppDistribution::isPackaged)),
      connectivityCubit_(std::make_unique<ConnectivityCubit>()),
      globalEventsCubit_(std::make_unique<GlobalEventsCubit>(db::SettingsDAO(db::DBProvider::db))),
      shortcutIndicatorCubit_(std::make_unique<ShortcutIndicatorCubit>()) {
  if (pluginBloc_) pluginBloc_->add(plugins::InitializePluginSystem{});
}

LocalMusicCubit& StateProviders::localMusicCubit() {
  if (!localMusicCubit_) localMusicCubit_ = std::make_unique<LocalMusicCubit>(LocalMusicService::create());
  return *localMusicCubit_;
}

ContentImportCubit& StateProviders::contentImportCubit() {
  if (!contentImportCubit_) contentImportCubit_ = ContentImportCubit::create();
  return *contentImportCubit_;
}

StateProviders::~StateProviders() {
  if (shortcutIndicatorCubit_) shortcutIndicatorCubit_->close();
  if (globalEventsCubit_) globalEventsCubit_->close();
  if (connectivityCubit_) connectivityCubit_->close();
  if (notificationCubit_) notificationCubit_->close();
  if (contentImportCubit_) contentImportCubit_->close();
  if (addToPlaylistCubit_) addToPlaylistCubit_->close();
  if (libraryItemsCubit_) libraryItemsCubit_->close();
  if (currentPlaylistCubit_) currentPlaylistCubit_->close();
  if (settingsCubit_) settingsCubit_->close();
  if (pluginBloc_) pluginBloc_->close();
}

StateProviders* StateProviders::of(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* root = qobject_cast<const MyApp*>(w)) return root->providers();
  }
  return nullptr;
}

MyApp::OverlayFactory& MyApp::onboardingOverlay() {
  static OverlayFactory factory;
  return factory;
}

MyApp::OverlayFactory& MyApp::pluginBootstrapOverlay() {
  static OverlayFactory factory;
  return factory;
}

std::function<bool()>& MyApp::pluginBootstrapDone() {
  static std::function<bool()> done = [] { return true; };
  return done;
}

MyApp::IncomingFileFlow& MyApp::backupImportFlow() {
  static IncomingFileFlow flow;
  return flow;
}

QString MyApp::widthClassFor(int width) {
  if (width <= 450) return QStringLiteral("MOBILE");
  if (width <= 800) return QStringLiteral("TABLET");
  if (width <= 1920) return QStringLiteral("DESKTOP");
  return QStringLiteral("4K");
}

MyApp::MyApp(QStringList arguments, QWidget* parent)
    : QWidget(parent), arguments_(std::move(arguments)) {
  setObjectName(QStringLiteral("myApp"));
  AppTheme().apply(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  messenger_ = new ScaffoldMessenger(this);
  SnackbarService::messengerKey().attach(messenger_);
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
  disposeProcessServices();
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

  // The routed screens under the shortcut confirmation card, inside the keyboard shortcuts.
  // The global event listener joins around the pages here.
  ShortcutIndicatorCubit& indicator = providers_->shortcutIndicatorCubit();
  auto* indicated = new ShortcutIndicatorOverlay(
      new GlobalEventListener(AppRouter::globalRouter().build(AppRouter::globalRouterKey()),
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
  const std::optional<QLocale> locale = localeForLanguageCode(languageCode);
  QLocale::setDefault(locale.value_or(QLocale::system()));
  // The caption and the tray menu live outside the app's scope and follow it.
  DesktopWindow::setLabelsLocale(l10n::localeForLanguageCode(languageCode));
  setLocale(locale.value_or(QLocale::system()));
}

void MyApp::onApplicationStateChanged(Qt::ApplicationState state) {
  if (state != Qt::ApplicationActive) return;
  ensurePlayerHealthyOnResume();
  checkPluginUpdatesOnResume();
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
  if (!navigator) throw StateError("Import screen is unavailable.");
  if (!backupImportFlow()) {
    log::info(kLog, QStringLiteral("No backup import in this build; not opening %1").arg(path));
    co_return;
  }
  auto flow = backupImportFlow()(navigator, path);
  co_await flow;
}

}  // namespace corvane::app
