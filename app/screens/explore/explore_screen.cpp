#include "app/screens/explore/explore_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/blocs/explore/recently_cubit.h"
#include "app/blocs/internet_connectivity/connectivity_cubit.h"
#include "app/core/events/global_event_bus.h"
#include "app/core/log/named_log.h"
#include "app/core/models/playlist.h"
#include "app/blocs/settings/settings_cubit.h"
#include "app/core/theme/app_theme.h"
#include "app/plugins/blocs/content/content_bloc.h"
#include "app/plugins/blocs/plugin_bloc.h"
#include "app/plugins/utils/async_utils.h"
#include "app/navigation/navigator.h"
#include "app/screens/explore/browse_navigation.h"
#include "app/screens/explore/chart_carousel.h"
#include "app/screens/explore/home_feed_card.h"
#include "app/screens/explore/home_media_card.h"
#include "app/screens/explore/home_shelves.h"
#include "app/screens/explore/notification_icon.h"
#include "app/screens/widgets/elided_text.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/overscroll_refresh.h"
#include "app/screens/widgets/page_scaffold.h"
#include "app/blocs/notification/notification_cubit.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/screens/widgets/sign_board_widget.h"

namespace corvane::app {

namespace {

QStringList contentResolverIds(const plugins::PluginState& state) {
  QStringList ids;
  for (const auto& info : state.loadedContentResolvers()) ids << info->manifest().id();
  return ids;
}

// The sections area's board, inset 24 pixels at the sides and 40 above and below.
QWidget* boardBox(const QString& message, Glyph icon, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(24, 40, 24, 40);
  auto* board = new SignBoardWidget(message, icon, box);
  board->setObjectName(QStringLiteral("exploreBoard"));
  layout->addWidget(board);
  return box;
}

QWidget* sectionsSkeleton(QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName(QStringLiteral("sectionsSkeleton"));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  for (int shelf = 0; shelf < 2; ++shelf) {
    column->addSpacing(20);
    auto* title = new QHBoxLayout();
    title->setContentsMargins(AppSpacing::pageEdge, 0, 0, 0);
    title->addWidget(new HomeSkeleton(150, 18, 6, box));
    title->addStretch(1);
    column->addLayout(title);
    // A row that does not scroll: the cards past the width are cut off.
    auto* clip = new QWidget(box);
    clip->setFixedHeight(HomeMediaShelf::kRowHeight);
    clip->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    for (int i = 0; i < 8; ++i) {
      auto* card = new HomeSkeleton(150, 150, 15, clip);
      card->move(20 + i * 166, 8);
    }
    column->addWidget(clip);
  }
  return box;
}

}  // namespace

ExploreScreen::ExploreScreen(ExploreScreenServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
  setObjectName(QStringLiteral("exploreScreen"));
  home_ = std::make_unique<ContentBloc>(*services_.pluginService);
  const auto& texts = textsOf(parent ? parent : this);
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);

  // The title bar: the page's title, then its entries.
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("discoverBar"));
  bar->setFixedHeight(56);
  auto* barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(AppSpacing::pageEdge, 0, AppSpacing::m, 0);
  barRow->setSpacing(AppSpacing::xs);
  // The title takes the room the entries leave and ends in an ellipsis where that is too little.
  auto* title = new ElidedText(texts.exploreDiscover(), AppTextSizes::display, QFont::ExtraBold,
                               AppColors::lightText, 1, bar);
  title->setObjectName(QStringLiteral("discoverTitle"));
  barRow->addWidget(title, 1);
  barRow->addWidget(new NotificationIcon(
      services_.notifications, [this] { openRoute(QStringLiteral("Notifications")); }, bar));
  // The page entries, each pushed over the branch.
  const auto barIcon = [&](Glyph glyph, const QString& tip, const char* name, int size,
                           QString route) {
    auto* button = new IconButton(
        glyph, tip, [this, route = std::move(route)] { openRoute(route); }, bar, size + 10);
    button->setObjectName(QLatin1String(name));
    button->setAccessibleName(tip);
    barRow->addWidget(button);
  };
  barIcon(Glyph::info, texts.settingsAbout(), "aboutButton", 28, QStringLiteral("About"));
  barIcon(Glyph::timer, texts.timerTitle(), "timerButton", 30, QStringLiteral("SleepTimer"));
  barIcon(Glyph::settings, texts.settingsTitle(), "settingsButton", 30,
          QStringLiteral("Settings"));
  page->addWidget(bar);

  auto* content = new QWidget;
  column_ = new QVBoxLayout(content);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  area_ = pageScrollArea(this, content);
  area_->setObjectName(QStringLiteral("exploreScroll"));
  page->addWidget(area_, 1);
  pull_ = new OverscrollRefresh(area_, [self = QPointer<ExploreScreen>(this)]() -> QCoro::Task<> {
    if (!self) co_return;
    auto refreshing = self->refresh();
    co_await refreshing;
  });
  // The metrics follow the width the page's content is laid out in.
  area_->viewport()->installEventFilter(this);

  metrics_ = HomeMetrics{static_cast<double>(std::max(1, width())),
                         static_cast<double>(window() ? window()->height() : 720)};
  feedCard_ = new HomeFeedCard(services_.notifications, content);
  column_->addWidget(feedCard_);
  ChartCarousel::Services carouselServices;
  carouselServices.pluginService = services_.pluginService;
  carouselServices.plugins = services_.plugins;
  carouselServices.settings = services_.settings;
  carousel_ = new ChartCarousel(std::move(carouselServices), metrics_, content);
  column_->addWidget(carousel_);

  recentlyBox_ = new QWidget(content);
  auto* recentlyColumn = new QVBoxLayout(recentlyBox_);
  recentlyColumn->setContentsMargins(0, 15, 0, 0);
  column_->addWidget(recentlyBox_);
  recentlyBox_->hide();

  lastFmBox_ = new QWidget(content);
  lastFmBox_->setObjectName(QStringLiteral("lastFmPicks"));
  auto* lastFmColumn = new QVBoxLayout(lastFmBox_);
  lastFmColumn->setContentsMargins(0, 15, 0, 0);
  column_->addWidget(lastFmBox_);
  lastFmBox_->hide();

  sections_ = new QWidget(content);
  sections_->setObjectName(QStringLiteral("homeSections"));
  sectionsColumn_ = new QVBoxLayout(sections_);
  sectionsColumn_->setContentsMargins(0, 20, 0, 0);
  sectionsColumn_->setSpacing(20);
  column_->addWidget(sections_);
  column_->addSpacing(AppSpacing::xxl);
  column_->addStretch(1);

  connect(home_.get(), &StateHolderBase::stateChanged, this, &ExploreScreen::drawSections);
  if (services_.settings) {
    settingsLoaded_ = services_.settings->state().isLoaded;
    homeSetting_ = services_.settings->state().homePluginId;
    picksSetting_ = services_.settings->state().lFMPicks;
    connect(services_.settings, &SettingsCubit::stateChanged, this, &ExploreScreen::onSettings);
  }
  if (services_.plugins) {
    pluginSubscription_ = services_.plugins->listen(
        [this](const plugins::PluginState& state) { onPlugins(state); });
  }
  if (services_.connectivity) {
    connect(services_.connectivity, &StateHolderBase::stateChanged, this,
            &ExploreScreen::drawSections);
  }
  if (services_.recently) {
    connect(services_.recently, &StateHolderBase::stateChanged, this,
            &ExploreScreen::drawRecently);
  }
  if (services_.mediaItem) {
    // One listener for all the shelf's tiles.
    mediaSubscription_ = services_.mediaItem->listen(
        [this](const std::optional<platform::MediaItem>& item) {
          const auto id = item ? std::optional(item->id) : std::nullopt;
          if (recently_) recently_->setCurrentId(id);
          if (lastFm_) lastFm_->setCurrentId(id);
        });
  }
  loadHomeSections();
  loadLastFm(false);
  drawRecently();
  drawSections();
}

ExploreScreen::~ExploreScreen() {
  *alive_ = false;
  home_->close();
}

void ExploreScreen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), AppColors::background);
}

std::optional<QString> ExploreScreen::homePluginId(const plugins::PluginState& state) const {
  const QStringList ids = contentResolverIds(state);
  if (ids.isEmpty()) return std::nullopt;
  if (!homeSetting_.isEmpty() && ids.contains(homeSetting_)) return homeSetting_;
  return ids.first();
}

void ExploreScreen::loadHomeSections() {
  if (services_.settings && !settingsLoaded_) return;
  if (!services_.plugins) return;
  const plugins::PluginState& state = services_.plugins->state();
  const QStringList ids = contentResolverIds(state);
  if (ids.isEmpty()) return;
  if (!homeSetting_.isEmpty() && !ids.contains(homeSetting_)) {
    // The chosen plug-in is installed and still loading: wait for it instead of showing another.
    for (const auto& info : state.availablePlugins) {
      if (info->manifest().id() == homeSetting_) return;
    }
  }
  const QString id = *homePluginId(state);
  const ContentState& current = home_->state();
  if (current.activePluginId == id && current.homeSections) return;
  home_->add(GetHomeSections{id, false});
}

void ExploreScreen::onSettings(const SettingsState& next) {
  const bool becameLoaded = !settingsLoaded_ && next.isLoaded;
  const bool homeChanged = next.homePluginId != homeSetting_;
  const bool picksChanged = next.lFMPicks != picksSetting_;
  settingsLoaded_ = next.isLoaded;
  homeSetting_ = next.homePluginId;
  picksSetting_ = next.lFMPicks;
  if (becameLoaded || homeChanged) {
    home_->add(ClearHomeSections{});
    loadHomeSections();
    loadLastFm(false);
  }
  // Switching the picks off drops them; switching them on asks again.
  if (picksChanged) loadLastFm(true);
}

void ExploreScreen::onPlugins(const plugins::PluginState& state) {
  if (contentResolverIds(state).isEmpty()) {
    home_->add(ClearHomeSections{});
  } else {
    const auto& active = home_->state().activePluginId;
    if (active && !state.loadedPluginIds.contains(*active)) home_->add(ClearHomeSections{});
    loadHomeSections();
    loadLastFm(false);
  }
  drawSections();
}

QCoro::Task<> ExploreScreen::refresh() {
  if (services_.plugins) {
    if (const auto id = homePluginId(services_.plugins->state())) {
      home_->add(GetHomeSections{*id, true});
    }
  }
  loadLastFm(true);
  if (!services_.notifications) co_return;
  // Nothing of the page is touched after the feed's answer: the page may be gone by then.
  auto fetching = services_.notifications->refresh(true);
  co_await fetching;
}

void ExploreScreen::loadLastFm(bool force) {
  if (!picksSetting_ || !services_.recommendedTracks) {
    if (picksHeld_) {
      picksHeld_ = false;
      picksPending_ = false;
      picks_.clear();
      ++picksGeneration_;
      drawLastFm();
    }
    return;
  }
  if (picksHeld_ && !force) return;
  if (!services_.plugins) return;
  const plugins::PluginState& state = services_.plugins->state();
  const QStringList loaded = contentResolverIds(state);
  if (loaded.isEmpty()) return;
  // The user's order first, then the others as the plug-ins list them.
  QStringList ordered;
  const QStringList priority =
      services_.settings ? services_.settings->state().resolverPriority : QStringList();
  for (const QString& id : priority) {
    if (loaded.contains(id) && !ordered.contains(id)) ordered << id;
  }
  for (const QString& id : loaded) {
    if (!ordered.contains(id)) ordered << id;
  }
  picksHeld_ = true;
  picksPending_ = true;
  const int generation = ++picksGeneration_;
  drawLastFm();
  auto task = [](ExploreScreen* self, std::shared_ptr<bool> alive, int generation,
                 QCoro::Task<QList<bridge::Track>> asking) -> QCoro::Task<> {
    QList<bridge::Track> tracks;
    try {
      tracks = co_await asking;
    } catch (const std::exception& e) {
      log::warning("ExploreScreen",
                   QStringLiteral("Last.fm picks failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
      // Not a std::exception, so there is no text to add; the shelf stays empty.
      log::warning("ExploreScreen", QStringLiteral("Last.fm picks failed"));
    }
    // A newer load, or the page being gone, makes this answer moot.
    if (!*alive || generation != self->picksGeneration_) co_return;
    self->picks_ = tracks;
    self->picksPending_ = false;
    self->drawLastFm();
  };
  plugins::startDetached(task(this, alive_, generation, services_.recommendedTracks(ordered)));
}

HomeTrackShelf* ExploreScreen::lastFmShelf() const {
  return lastFmBox_ && !lastFmBox_->isHidden() ? lastFm_ : nullptr;
}

void ExploreScreen::drawLastFm() {
  if (!picksHeld_ || picksPending_ || picks_.isEmpty()) {
    lastFmBox_->hide();
    return;
  }
  if (!lastFm_) {
    HomeTrackShelf::Options options;
    options.title = textsOf(this).exploreLastFmPicks();
    options.metrics = metrics_;
    options.onPlay = [this](int index) {
      if (!services_.playPlaylist) return;
      services_.playPlaylist(
          Playlist(picks_, QStringLiteral("Last.Fm Picks"), PlaylistType::userPlaylist), index);
    };
    options.onOptions = services_.openTrackOptions;
    lastFm_ = new HomeTrackShelf(std::move(options), lastFmBox_);
    lastFmBox_->layout()->addWidget(lastFm_);
  }
  if (services_.mediaItem && services_.mediaItem->value()) {
    lastFm_->setCurrentId(services_.mediaItem->value()->id);
  }
  lastFm_->setTracks(picks_);
  lastFmBox_->show();
}

QList<HomeMediaShelf*> ExploreScreen::sectionShelves() const {
  QList<HomeMediaShelf*> result;
  for (const auto& shelf : shelves_) {
    if (shelf) result << shelf;
  }
  return result;
}

SignBoardWidget* ExploreScreen::board() const {
  return sectionsState_ ? sectionsState_->findChild<SignBoardWidget*>() : nullptr;
}

bool ExploreScreen::showsSectionsSkeleton() const {
  return sectionsState_ && sectionsState_->objectName() == QStringLiteral("sectionsSkeleton");
}

void ExploreScreen::drawSections() {
  const ContentState& state = home_->state();
  const auto& texts = textsOf(this);
  const plugins::PluginState* plugins = services_.plugins ? &services_.plugins->state() : nullptr;
  const bool anyResolver = plugins && !contentResolverIds(*plugins).isEmpty();
  QWidget* next = nullptr;
  QString nextKind;
  if (state.homeSections && !state.homeSections->isEmpty()) {
    nextKind = QStringLiteral("shelves");
  } else if (!anyResolver) {
    nextKind = QStringLiteral("noPlugin");
  } else if (state.activePluginId && !plugins->loadedPluginIds.contains(*state.activePluginId)) {
    nextKind = QStringLiteral("refreshing");
  } else if (state.homeSectionsStatus == DetailStatus::error) {
    nextKind = QStringLiteral("error:") + state.error.value_or(texts.exploreFailedToLoad());
  } else if (state.homeSectionsStatus != DetailStatus::loading) {
    nextKind = QString();
  } else if (services_.connectivity &&
             services_.connectivity->state() == ConnectivityState::disconnected) {
    nextKind = QStringLiteral("offline");
  } else {
    nextKind = QStringLiteral("skeleton");
  }

  if (nextKind != QStringLiteral("shelves")) {
    for (const auto& shelf : shelves_) delete shelf.data();
    shelves_.clear();
  }
  if (!sectionsState_ || sectionsState_->property("kind").toString() != nextKind) {
    delete sectionsState_;
    sectionsState_ = nullptr;
    if (nextKind == QStringLiteral("noPlugin")) {
      next = boardBox(texts.emptyNoContentPlugin(), Glyph::plugin, sections_);
    } else if (nextKind == QStringLiteral("refreshing")) {
      next = boardBox(texts.emptyRefreshingSource(), Glyph::refresh, sections_);
    } else if (nextKind.startsWith(QStringLiteral("error:"))) {
      next = boardBox(nextKind.mid(6), Glyph::warning, sections_);
    } else if (nextKind == QStringLiteral("offline")) {
      next = boardBox(texts.emptyNoInternet(), Glyph::wifiOff, sections_);
    } else if (nextKind == QStringLiteral("skeleton")) {
      next = sectionsSkeleton(sections_);
    }
    if (next) {
      next->setProperty("kind", nextKind);
      sectionsColumn_->addWidget(next);
      sectionsState_ = next;
    }
  }
  if (nextKind != QStringLiteral("shelves")) return;

  // One shelf per section, in order; a shelf keeps its cards while its section grows.
  const QString pluginId = state.activePluginId.value_or(QString());
  QList<QPointer<HomeMediaShelf>> kept;
  int position = 0;
  for (const bridge::Section& section : *state.homeSections) {
    HomeMediaShelf* shelf = nullptr;
    for (const auto& existing : shelves_) {
      if (existing && existing->section().id() == section.id() && existing->pluginId() == pluginId)
        shelf = existing;
    }
    if (!shelf) {
      shelf = new HomeMediaShelf(section, pluginId, sections_);
      shelf->setOnOpen([this, shelf](const bridge::MediaItem& item) {
        openItem(shelf->pluginId(), shelf->section(), item);
      });
    }
    const bool hasMore = section.moreLink().has_value();
    std::function<void()> onLoadMore;
    if (hasMore) {
      onLoadMore = [this, pluginId, id = section.id(), link = *section.moreLink()] {
        home_->add(LoadMoreHomeSectionItems{pluginId, id, link});
      };
    }
    shelf->update(section, hasMore, state.isHomeSectionLoading(section.id()), onLoadMore);
    if (sectionsColumn_->indexOf(shelf) != position) {
      sectionsColumn_->removeWidget(shelf);
      sectionsColumn_->insertWidget(position, shelf);
    }
    ++position;
    kept << shelf;
  }
  for (const auto& shelf : shelves_) {
    if (shelf && !kept.contains(shelf)) delete shelf.data();
  }
  shelves_ = kept;
}

void ExploreScreen::drawRecently() {
  const QList<bridge::Track> tracks =
      services_.recently ? services_.recently->state().tracks : QList<bridge::Track>();
  std::optional<QString> current;
  if (services_.mediaItem && services_.mediaItem->value()) current = services_.mediaItem->value()->id;
  if (tracks.isEmpty()) {
    recentlyBox_->hide();
    return;
  }
  if (!recently_) {
    HomeTrackShelf::Options options;
    options.title = textsOf(this).exploreRecently();
    options.metrics = metrics_;
    options.onTitleTap = [this] { openRoute(QStringLiteral("History")); };
    options.onPlay = [this](int index) {
      if (!services_.playPlaylist || !recently_) return;
      const QList<bridge::Track> all =
          services_.recently ? services_.recently->state().tracks : QList<bridge::Track>();
      services_.playPlaylist(
          Playlist(all, QStringLiteral("Recently"), PlaylistType::userPlaylist), index);
    };
    options.onOptions = services_.openTrackOptions;
    recently_ = new HomeTrackShelf(std::move(options), recentlyBox_);
    recentlyBox_->layout()->addWidget(recently_);
  }
  recently_->setCurrentId(current);
  recently_->setTracks(tracks);
  recentlyBox_->show();
}

void ExploreScreen::openRoute(const QString& name) {
  if (Navigator* navigator = navigatorOf(this)) navigator->pushNamed(name);
}

void ExploreScreen::openItem(const QString& pluginId, const bridge::Section& section,
                             const bridge::MediaItem& item) {
  const plugins::PluginState* state = services_.plugins ? &services_.plugins->state() : nullptr;
  QSet<QString> loaded;
  if (state) {
    for (const QString& id : state->loadedPluginIds.toList()) loaded.insert(id);
  }
  if (!requirePlugin(pluginId, loaded)) return;
  if (!item.is<bridge::MediaItem_Track>()) {
    openBrowseItem(this, item, pluginId);
    return;
  }
  // A track plays the section's tracks, from the tapped one.
  QList<bridge::Track> tracks;
  int start = 0;
  const QString id = item.as<bridge::MediaItem_Track>().field0().id();
  for (const auto& entry : section.items().get()) {
    if (!entry.is<bridge::MediaItem_Track>()) continue;
    tracks << entry.as<bridge::MediaItem_Track>().field0();
  }
  for (int i = 0; i < tracks.size(); ++i) {
    if (tracks[i].id() == id) {
      start = i;
      break;
    }
  }
  if (services_.playPlaylist) {
    services_.playPlaylist(Playlist(tracks, section.title(), PlaylistType::userPlaylist), start);
  }
}

void ExploreScreen::updateMetrics() {
  const HomeMetrics next{static_cast<double>(area_->viewport()->width()),
                         static_cast<double>(window() ? window()->height() : height())};
  if (next == metrics_) return;
  metrics_ = next;
  carousel_->setMetrics(metrics_);
  if (recently_) recently_->setMetrics(metrics_);
  if (lastFm_) lastFm_->setMetrics(metrics_);
}

bool ExploreScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == area_->viewport() && event->type() == QEvent::Resize) updateMetrics();
  return QWidget::eventFilter(watched, event);
}

}  // namespace corvane::app
