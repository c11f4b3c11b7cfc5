#include "app/routes/app_router.h"
#include "app/core/theme/app_theme.h"

#include <QBoxLayout>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

#include "app/core/log/named_log.h"
#include "app/my_app.h"
#include "app/routes/global_footer.h"
#include "app/navigation/hero_transition.h"
#include "app/routes/navigation_bars.h"
#include "app/routes/shell_branch_container.h"
#include "app/service_locator.h"
#include "app/screens/browse/album_view.h"
#include "app/screens/browse/artist_view.h"
#include "app/screens/browse/onl_playlist_view.h"
#include "app/screens/browse/song_info_screen.h"
#include "app/screens/library/add_to_playlist_screen.h"
#include "app/screens/library/local_music_screen.h"
#include "app/screens/library/offline_screen.h"
#include "app/plugins/utils/async_utils.h"
#include "app/services/bootstrap.h"
#include "app/services/corvane_music_player.h"
#include "app/blocs/media_player/corvane_player_cubit.h"
#include "app/screens/library/library_screen.h"
#include "app/screens/library/import_media_from_platforms_view.h"
#include "app/screens/library/import_process_screen.h"
#include "app/screens/widgets/backup_import_flow.h"
#include "app/screens/library/playlist_view.h"
#include "app/screens/chart/chart_screen.h"
#include "app/screens/explore/explore_screen.h"
#include "app/screens/search/search_screen.h"
#include "app/screens/settings/settings_view.h"
#include "app/screens/utility/changelog_screen.h"
#include "app/screens/utility/timer_view.h"
#include "app/screens/utility/about_screen.h"
#include "app/screens/utility/history_view.h"
#include "app/screens/utility/notification_view.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/provided_page.h"
#include "app/screens/widgets/screen_texts.h"

namespace corvane::app {

namespace {

constexpr const char* kAppRouterLog = "AppRouter";

const QString kBranchRoots[AppRouter::branchCount] = {
    QStringLiteral("/Explore"), QStringLiteral("/Library"), QStringLiteral("/Search"),
    QStringLiteral("/LocalMusic"), QStringLiteral("/Offline")};
// The screens come with their subsystems; until then each route shows what it was given.
QWidget* appRouterPlaceholder(const RouteMatch& route) { return new PlaceholderPage(route); }

QWidget* addToPlaylistPage(const RouteMatch&) {
  return new ProvidedPage([](StateProviders& providers, QWidget* parent) -> QWidget* {
    auto* screen = new AddToPlaylistScreen(providers.addToPlaylistCubit(),
                                           providers.libraryItemsCubit(), parent);
    screen->setOnBack([] { AppRouter::globalRouter().pop(); });
    return screen;
  });
}

QWidget* libraryPage(const RouteMatch&) {
  return new ProvidedPage([](StateProviders& providers, QWidget* parent) -> QWidget* {
    const auto push = [](const QString& name, const QMap<QString, QString>& query,
                         QVariant extra) {
      AppRouter::globalRouter().pushNamed(name, query, std::move(extra));
    };
    auto* screen = new LibraryScreen(
        providers.libraryItemsCubit(),
        ServiceLocator::pluginServiceSlot.isSet() ? &providers.contentImportCubit() : nullptr,
        push, parent);
    screen->setOpenItemPage(push);
    return screen;
  });
}

QWidget* playlistPage(const RouteMatch& route) {
  const QString name = route.extra.toString();
  return new ProvidedPage([name](StateProviders& providers, QWidget* parent) -> QWidget* {
    auto* page = new PlaylistView(providers.currentPlaylistCubit(),
                                  name.isEmpty() ? std::nullopt : std::optional<QString>(name),
                                  parent);
    page->setOnBack([] { AppRouter::globalRouter().pop(); });
    page->setDownloader(&providers.downloaderCubit());
    return page;
  });
}

QWidget* importProcessPage(const RouteMatch& route) {
  // The import needs the plug-in service; before it exists the route shows what it was given.
  if (!ServiceLocator::pluginServiceSlot.isSet()) return appRouterPlaceholder(route);
  const QString pluginId = route.query(QStringLiteral("pluginId"));
  return new ProvidedPage([pluginId](StateProviders& providers, QWidget* parent) -> QWidget* {
    auto* page = new ImportProcessScreen(providers.contentImportCubit(), pluginId, parent);
    page->setOnClose([] { AppRouter::globalRouter().pop(); });
    page->followPlugins(providers.pluginBloc());
    return page;
  });
}

QWidget* importSourcesPage(const RouteMatch& route) {
  if (!ServiceLocator::pluginServiceSlot.isSet()) return appRouterPlaceholder(route);
  return new ProvidedPage([](StateProviders& providers, QWidget* parent) -> QWidget* {
    ImportMediaFromPlatformsView::Hooks hooks;
    hooks.openBackupImport = [](QWidget* page) {
      plugins::startDetached(backup::BackupImportFlow::show(backup::BackupFlowContext::of(page)));
    };
    auto* page = new ImportMediaFromPlatformsView(providers.contentImportCubit(), hooks, parent);
    page->followPlugins(providers.pluginBloc());
    return page;
  });
}

// The release notes travel as the route's extra.
QWidget* changelogRoutePage(const RouteMatch& route) {
  return changelogPage(route.extra.toString());
}

QWidget* localMusicPage(const RouteMatch&) {
  return new ProvidedPage([](StateProviders& providers, QWidget* parent) -> QWidget* {
    auto play = [](const Playlist& playlist, int index, bool shuffling) {
      if (auto* cubit = corvanePlayerCubit()) {
        auto loading = cubit->musicPlayer().loadPlaylist(playlist, true, index, shuffling);
        (void)loading;
      }
    };
    auto* screen = new LocalMusicScreen(providers.localMusicCubit(), play, {}, parent);
    if (auto* cubit = corvanePlayerCubit()) screen->followMediaItem(cubit->musicPlayer().mediaItem);
    return screen;
  });
}

QWidget* offlinePage(const RouteMatch&) {
  return new ProvidedPage([](StateProviders& providers, QWidget* parent) -> QWidget* {
    OfflineScreen::Hooks hooks;
    hooks.play = [](Playlist playlist, int index) -> QCoro::Task<> {
      auto* cubit = corvanePlayerCubit();
      if (!cubit) throw std::runtime_error("The player is not ready");
      auto loading = cubit->musicPlayer().loadPlaylist(std::move(playlist), true, index);
      co_await loading;
    };
    hooks.recoverLibrary = [](QWidget* context) {
      plugins::startDetached(MyApp::recoverLibrary(context));
    };
    auto* screen = new OfflineScreen(providers.downloaderCubit(), std::move(hooks), parent);
    if (auto* cubit = corvanePlayerCubit()) screen->followMediaItem(cubit->musicPlayer().mediaItem);
    return screen;
  });
}

QWidget* settingsPage(const RouteMatch&) {
  return new ProvidedPage([](StateProviders&, QWidget* parent) -> QWidget* {
    return new SettingsView(settingsServices(), parent);
  });
}

// A page's query inputs with the values that stand for absent ones.
PageBuilder withDefaults(QMap<QString, QString> defaults, PageBuilder build) {
  return [defaults = std::move(defaults), build = std::move(build)](const RouteMatch& route) {
    RouteMatch filled = route;
    for (auto it = defaults.begin(); it != defaults.end(); ++it) {
      if (!filled.queryParameters.contains(it.key()))
        filled.queryParameters.insert(it.key(), it.value());
    }
    return build(filled);
  };
}

// The rail of the five branches beside the branch container in wide windows, a bar of them under
// the mini player in narrow ones; the footer holds the mini player and the full player.
QWidget* plainShell(StatefulNavigationShell& shell, ShellBranchContainer* container) {
  auto* frame = new QWidget();
  frame->setObjectName(QStringLiteral("navigationShell"));
  auto* row = new QHBoxLayout(frame);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // The settings hub's entry is in the home page's title bar.
  auto* rail = new VerticalNavBar(shell, frame);
  row->addWidget(rail);
  row->addWidget(container, 1);
  auto* bar = new HorizontalNavBar(shell);
  // Made inside the root navigator, so that it reaches the app's holders and texts at once.
  auto* footer = new GlobalFooter(frame, rail, bar, qobject_cast<QWidget*>(shell.parent()));
  footer->setNavigation(&shell);
  return footer;
}

}  // namespace

SettingsServices settingsServices() {
  SettingsServices services;
  if (ServiceLocator::pluginServiceSlot.isSet())
    services.plugins = &ServiceLocator::pluginService();
  if (ServiceLocator::pluginRepositoryServiceSlot.isSet()) {
    services.repositories = &ServiceLocator::pluginRepositoryService();
  }
  if (ServiceLocator::pluginStorageDaoSlot.isSet()) {
    services.pluginStorage = &ServiceLocator::pluginStorageDao();
  }
  return services;
}

AppRouter::AppRouter() = default;
AppRouter::~AppRouter() = default;

AppRouter& AppRouter::globalRouter() {
  static AppRouter router;
  return router;
}

NavigatorKey& AppRouter::globalRouterKey() {
  static NavigatorKey key;
  return key;
}

namespace {

// The navigators reach the app's router through what it registers here, as the library loads.
[[maybe_unused]] const bool appRoutesRegistered = [] {
  appRoutes() = AppRoutes{
      .routes = []() -> Routes& { return AppRouter::globalRouter(); },
      .rootNavigator = [] { return AppRouter::globalRouterKey().currentState(); },
  };
  return true;
}();

}  // namespace

AppRouter::ShellBuilder& AppRouter::shellBuilder() {
  static ShellBuilder builder = plainShell;
  return builder;
}

QString AppRouter::initialLocation(const QString& platformDefaultRoute) {
  if (platformDefaultRoute.isEmpty() || platformDefaultRoute == QStringLiteral("/")) {
    return kBranchRoots[0];
  }
  return platformDefaultRoute;
}

const QList<RouteDefinition>& AppRouter::routes() {
  static const QList<RouteDefinition> table = {
      {"/AddToPlaylist", "AddToPlaylist", -1, {}, true, addToPlaylistPage},
      {"/Changelog", "Changelog", -1, {}, false, changelogRoutePage},
      {"/Explore", "Explore", 0, {}, true, ExploreScreen::page},
      {"ChartScreen", "ChartScreen", 0, "/Explore", false,
       withDefaults({{"pluginId", ""}, {"chartId", ""}, {"chartTitle", "Chart"}},
                    ChartScreen::page)},
      {"Settings", "Settings", 0, "/Explore", true, settingsPage},
      {"/Library", "Library", 1, {}, true, libraryPage},
      {"ImportMediaFromPlatforms", "ImportMediaFromPlatforms", 1, "/Library", true,
       importSourcesPage},
      {"ImportProcess", "ImportProcess", 1, "/Library", false,
       withDefaults({{"pluginId", ""}}, importProcessPage)},
      {"PlaylistView", "PlaylistView", 1, "/Library", false, playlistPage},
      {"/Search", "Search", 2, {}, false, withDefaults({{"query", ""}}, SearchScreen::page)},
      {"/LocalMusic", "LocalMusic", 3, {}, true, localMusicPage},
      {"/Offline", "Offline", 4, {}, true, offlinePage},
      // The pages of one plug-in item, opened from any branch on top of it. Their inputs:
      // "pluginId", "id" and "title", and the item's summary (or the track) as the extra when
      // the caller has it.
      {"/AlbumView", "AlbumView", RouteMatch::shownBranch, {}, false, AlbumView::page},
      {"/ArtistView", "ArtistView", RouteMatch::shownBranch, {}, false, ArtistView::page},
      {"/OnlPlaylistView", "OnlPlaylistView", RouteMatch::shownBranch, {}, false,
       OnlPlaylistView::page},
      {"/SongInfo", "SongInfo", RouteMatch::shownBranch, {}, false, SongInfoScreen::page},
      // The utility pages, opened on top of the branch that is shown.
      {"/SleepTimer", "SleepTimer", RouteMatch::shownBranch, {}, false,
       [](const RouteMatch&) { return timerPage(); }},
      {"/About", "About", RouteMatch::shownBranch, {}, false,
       [](const RouteMatch&) { return aboutPage(); }},
      {"/History", "History", RouteMatch::shownBranch, {}, false,
       [](const RouteMatch&) { return historyPage(); }},
      {"/Notifications", "Notifications", RouteMatch::shownBranch, {}, false,
       [](const RouteMatch&) { return notificationPage(); }},
  };
  return table;
}

std::optional<RouteMatch> AppRouter::match(const QString& location, QVariant extra) {
  const QUrl url(location);
  QString path = url.path();
  if (path.isEmpty()) path = QStringLiteral("/");
  for (const RouteDefinition& route : routes()) {
    if (route.fullPath() != path) continue;
    RouteMatch m;
    m.location = location;
    m.path = path;
    m.name = route.name;
    m.branch = route.branch;
    m.extra = std::move(extra);
    for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
      m.queryParameters.insert(key, value);
    }
    return m;
  }
  return std::nullopt;
}

QWidget* AppRouter::buildPage(const RouteMatch& route) {
  for (const RouteDefinition& def : routes()) {
    if (def.name == route.name) return def.build(route);
  }
  return new PlaceholderPage(route);
}

QWidget* AppRouter::build(NavigatorKey& key, const QString& platformDefaultRoute,
                          QWidget* parent) {
  root_ = new Navigator(parent);
  root_->attachRoutes(*this);
  root_->setObjectName(QStringLiteral("rootNavigator"));
  key.attach(root_);
  shell_ = new StatefulNavigationShell(*this);
  shell_->setParent(root_);
  branches_.clear();
  for (int i = 0; i < branchCount; ++i) {
    auto* navigator = new Navigator();
    navigator->attachRoutes(*this);
    navigator->setObjectName(QStringLiteral("branchNavigator%1").arg(i));
    branches_ << navigator;
  }
  shell_->container_ =
      new ShellBranchContainer(0, QList<QWidget*>(branches_.begin(), branches_.end()));
  QWidget* shellPage = shellBuilder()(*shell_, shell_->container_);
  RouteMatch shellRoute;
  shellRoute.name = QStringLiteral("shell");
  root_->push(shellPage, shellRoute);
  connect(root_, &QObject::destroyed, this, [this, generation = ++generation_] {
    // Only when no newer view was built meanwhile.
    if (generation != generation_) return;
    branches_.clear();
    shell_ = nullptr;
  });
  connect(root_, &Navigator::changed, this, &AppRouter::notify);
  go(initialLocation(platformDefaultRoute));
  return root_;
}

Navigator* AppRouter::branchNavigator(int branch) const {
  return branch >= 0 && branch < branches_.size() ? branches_[branch] : nullptr;
}

void AppRouter::ensureBranchRoot(int branch) {
  Navigator* navigator = branches_[branch];
  if (navigator->count() > 0) return;
  const auto route = match(kBranchRoots[branch]);
  navigator->push(buildPage(*route), *route);
}

void AppRouter::showBranch(int branch) {
  ensureBranchRoot(branch);
  shell_->setCurrent(branch);
  notify();
}

void AppRouter::go(const QString& location, QVariant extra) {
  if (!root_) return;
  auto route = match(location, std::move(extra));
  if (!route) {
    log::warning(kAppRouterLog, QStringLiteral("No route for %1").arg(location));
    return;
  }
  if (route->branch == RouteMatch::shownBranch) {
    root_->truncate(1);
    pushOnShownBranch(*route);
    return;
  }
  root_->truncate(1);
  if (route->branch < 0) {
    root_->push(buildPage(*route), *route);
    return;
  }
  Navigator* navigator = branches_[route->branch];
  const RouteDefinition* def = nullptr;
  for (const RouteDefinition& d : routes()) {
    if (d.name == route->name) def = &d;
  }
  const bool child = !def->parentPath.isEmpty();
  const RouteMatch base = child ? *match(def->parentPath) : *route;
  // A page without inputs is kept; one with inputs is built anew from the location.
  const bool baseConstant = child || def->constant;
  const bool keepBase =
      baseConstant && navigator->count() > 0 && navigator->routes().first().path == base.path;
  if (keepBase) {
    navigator->truncate(1);
  } else {
    navigator->truncate(0);
    navigator->push(buildPage(base), base);
  }
  if (child) navigator->push(buildPage(*route), *route);
  showBranch(route->branch);
}

void AppRouter::push(const QString& location, QVariant extra) {
  if (!root_) return;
  auto route = match(location, std::move(extra));
  if (!route) {
    log::warning(kAppRouterLog, QStringLiteral("No route for %1").arg(location));
    return;
  }
  if (route->branch == RouteMatch::shownBranch) {
    // Above a page on the root navigator it would be hidden: that page goes first.
    root_->truncate(1);
    pushOnShownBranch(*route);
    return;
  }
  if (route->branch < 0) {
    root_->push(buildPage(*route), *route);
    return;
  }
  Navigator* navigator = branches_[route->branch];
  if (route->path == kBranchRoots[route->branch]) {
    // The branch's own page: shown with the inputs given.
    navigator->truncate(0);
    navigator->push(buildPage(*route), *route);
  } else {
    ensureBranchRoot(route->branch);
    navigator->push(buildPage(*route), *route);
  }
  showBranch(route->branch);
}

void AppRouter::pushOnShownBranch(RouteMatch route) {
  const int branch = shell_ ? shell_->currentIndex() : 0;
  ensureBranchRoot(branch);
  route.branch = branch;
  branches_[branch]->push(buildPage(route), route);
  showBranch(branch);
}

void AppRouter::pushNamed(const QString& name, const QMap<QString, QString>& queryParameters,
                          QVariant extra) {
  for (const RouteDefinition& def : routes()) {
    if (def.name != name) continue;
    QUrl url(def.fullPath());
    QUrlQuery query;
    for (auto it = queryParameters.begin(); it != queryParameters.end(); ++it) {
      query.addQueryItem(it.key(), it.value());
    }
    if (!query.isEmpty()) url.setQuery(query);
    push(url.toString(), std::move(extra));
    return;
  }
  log::warning(kAppRouterLog, QStringLiteral("No route named %1").arg(name));
}

bool AppRouter::canPop() const {
  if (!root_) return false;
  if (root_->canPop()) return true;
  Navigator* branch = branchNavigator(shell_ ? shell_->currentIndex() : -1);
  return branch && branch->canPop();
}

void AppRouter::pop() {
  if (!root_) return;
  if (root_->pop()) return;
  if (Navigator* branch = branchNavigator(shell_->currentIndex()); branch && branch->pop()) {
    notify();
  }
}

RouteMatch AppRouter::current() const {
  if (!root_) return {};
  if (root_->canPop()) return root_->routes().last();
  Navigator* branch = branchNavigator(shell_->currentIndex());
  return branch && branch->count() > 0 ? branch->routes().last() : RouteMatch{};
}

void AppRouter::notify() { Q_EMIT locationChanged(current().location); }

void StatefulNavigationShell::goBranch(int index) {
  if (index < 0 || index >= AppRouter::branchCount) return;
  router_.showBranch(index);
}

void StatefulNavigationShell::setCurrent(int index) {
  if (container_) container_->setCurrentIndex(index);
  if (currentIndex_ == index) return;
  currentIndex_ = index;
  Q_EMIT currentIndexChanged(index);
}

PlaceholderPage::PlaceholderPage(const RouteMatch& route, QWidget* parent)
    : QWidget(parent), route_(route) {
  setObjectName(QStringLiteral("placeholderPage"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(32, 32, 32, 32);
  column->setSpacing(12);
  auto* title = new QLabel(route.name, this);
  QFont big = title->font();
  big.setPixelSize(AppTextSizes::rankLarge);
  big.setBold(true);
  title->setFont(big);
  column->addWidget(title);
  auto* where = new QLabel(route.location, this);
  setTextColor(where, withAlpha(AppColors::text, 0.6));
  column->addWidget(where);
  for (auto it = route.queryParameters.begin(); it != route.queryParameters.end(); ++it) {
    column->addWidget(new QLabel(QStringLiteral("%1: %2").arg(it.key(), it.value()), this));
  }
  if (route.extra.isValid()) {
    column->addWidget(new QLabel(QStringLiteral("extra: %1").arg(route.extra.toString()), this));
  }
  column->addStretch(1);
}

}  // namespace corvane::app
