// The album, artist, online-playlist and song-information pages driven as a user would, over
// the real native library, the test content resolver and the real player.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "app/blocs/library/library_items_cubit.h"
#include "app/core/events/global_event_bus.h"
#include "app/core/services/snackbar_service.h"
#include "app/core/theme/app_theme.h"
#include "app/core/theme/progress_spinner.h"
#include "app/l10n/localization_scope.h"
#include "app/routes/app_router.h"
#include "app/screens/browse/album_view.h"
#include "app/screens/browse/artist_view.h"
#include "app/screens/browse/browse_kit.h"
#include "app/screens/browse/onl_playlist_view.h"
#include "app/screens/browse/song_info_screen.h"
#include "app/screens/browse/track_metadata_links.h"
#include "app/screens/browse/media_cards.h"
#include "app/screens/search/search_result_card.h"
#include "app/screens/sheets/track_options_sheet.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/modal_route.h"
#include "app/screens/widgets/rounded_image.h"
#include "app/screens/widgets/song_tile.h"
#include "app/screens/widgets/track_list_view.h"
#include "app/services/db/dao/library_dao.h"
#include "app/services/db/dao/playlist_dao.h"
#include "app/services/db/dao/track_dao.h"
#include "tests/app/player/player_test_support.h"
#include "tests/app/search/search_test_support.h"
#include "tests/app_support/painted_pixels.h"

namespace corvane::app::search::testing {
namespace {

struct Pushed {
  QString name;
  QMap<QString, QString> query;
  QVariant extra;
};

bridge::Artwork art(const QString& url) {
  return bridge::Artwork(url, std::nullopt, std::nullopt, bridge::ImageLayout::square);
}

bridge::ArtistSummary artist(const QString& id, const QString& name) {
  return bridge::ArtistSummary(id, name, std::nullopt, std::nullopt, std::nullopt);
}

bridge::Track track(const QString& id, const QString& title, QList<bridge::ArtistSummary> artists,
                    std::optional<bridge::AlbumSummary> album = std::nullopt,
                    std::optional<quint64> duration = std::nullopt,
                    std::optional<QString> url = std::nullopt) {
  return bridge::Track(id, title, bridge::SharedList<bridge::ArtistSummary>(std::move(artists)),
                       std::move(album), duration, art(QString()), std::move(url), false,
                       std::nullopt);
}

bridge::AlbumSummary albumSummary(const QString& id, const QString& title) {
  return bridge::AlbumSummary(id, title, {}, std::nullopt, std::nullopt, std::nullopt,
                              std::nullopt);
}

class BrowsePagesTest : public SearchFixture {
 protected:
  void SetUp() override {
    SearchFixture::SetUp();
    if (HasFatalFailure()) return;
    library = std::make_unique<LibraryItemsCubit>(db::LibraryDAO(db), db::PlaylistDAO(db, db::TrackDAO(db)));
    services.pluginService = service.get();
    services.plugins = pluginBloc.get();
    services.library = library.get();
    services.player = player.get();
    services.openTrackOptions = [this](QWidget*, const bridge::Track& t) { options << t.id(); };
    services.openUrl = [this](const QString& url) {
      opened << url;
      return true;
    };
    errors = GlobalEventBus::instance().listen(
        &errorContext, [this](const AppErrorPtr& error) { busErrors << error->toString(); });
  }
  void TearDown() override {
    QObject::disconnect(errors);
    routerView.reset();
    BrowseServices::forTesting().reset();
    SnackbarService::messengerKey().attach(nullptr);
    messenger.reset();
    pageHost.reset();
    library.reset();
    SearchFixture::TearDown();
  }

  // The app's router, built but not shown (the page under test keeps the pointer), noting each
  // page its navigators push and each pop: where the pages' navigation arrives.
  void watchRouter() {
    auto& router = AppRouter::globalRouter();
    routerView.reset(router.build(AppRouter::globalRouterKey()));
    new l10n::LocalizationScope(routerView.get(), {QStringLiteral("en")});
    depth = routeDepth();
    QList<Navigator*> navigators{router.rootNavigator()};
    for (int b = 0; b < AppRouter::branchCount; ++b) navigators << router.branchNavigator(b);
    // A pop is seen on the navigator it takes a page from; a push once the router has settled
    // where the page went (a branch's page may switch branches first).
    for (Navigator* navigator : navigators) {
      QObject::connect(navigator, &Navigator::changed, routerView.get(), [this] {
        const int now = routeDepth();
        if (now >= depth) return;
        ++pops;
        depth = now;
      });
    }
    QObject::connect(&router, &AppRouter::locationChanged, routerView.get(), [this] {
      const int now = routeDepth();
      if (now <= depth) return;
      const RouteMatch top = AppRouter::globalRouter().current();
      pushed.append({top.name, top.queryParameters, top.extra});
      depth = now;
    });
  }
  static int routeDepth() {
    auto& router = AppRouter::globalRouter();
    int pages = router.rootNavigator()->count();
    for (int b = 0; b < AppRouter::branchCount; ++b) pages += router.branchNavigator(b)->count();
    return pages;
  }

  // A new window of that size under the app's texts, for the next page.
  QWidget* window(int width, int height = 800) {
    SnackbarService::messengerKey().attach(nullptr);
    messenger.reset();
    pageHost = std::make_unique<QWidget>();
    new l10n::LocalizationScope(pageHost.get(), {QStringLiteral("en")});
    messenger = std::make_unique<ScaffoldMessenger>(pageHost.get());
    SnackbarService::messengerKey().attach(messenger.get());
    pageHost->resize(width, height);
    auto* column = new QVBoxLayout(pageHost.get());
    column->setContentsMargins(0, 0, 0, 0);
    return pageHost.get();
  }
  // The page, made inside `window`, filling it and shown.
  template <class Page>
  Page& show(Page* page) {
    pageHost->layout()->addWidget(page);
    pageHost->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(pageHost.get()));
    return *page;
  }
  QString snackbar() const {
    auto* s = messenger ? messenger->currentSnackbar() : nullptr;
    return s ? s->message() : QString();
  }
  static void click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
  }
  // A click on a shown row, where a pointer's click lands.
  static void clickRow(TrackListView* list, int row) {
    ASSERT_NE(list, nullptr);
    ASSERT_LT(row, list->shownCount());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->shownRowRect(row).topLeft() + QPoint(120, 20));
  }
  static bool isCurrent(const TrackListView* list, int row) {
    return list->model()->index(row, 0).data(TrackListModel::CurrentRole).toBool();
  }
  // The play button starts the first track: its row is marked in place, the page and the
  // keyboard's row (the second) stay where they were, and no row was reset or removed.
  static void playMarksTheFirstRowInPlace(QAbstractButton* play, const TrackListView* list,
                                          const QScrollBar* bar, const QSignalSpy& resets,
                                          const QSignalSpy& removed) {
    const int scrolled = bar->value();
    play->click();
    ASSERT_TRUE(waitUntil([&] { return isCurrent(list, 0); }));
    EXPECT_FALSE(isCurrent(list, 1));
    EXPECT_EQ(bar->value(), scrolled);
    EXPECT_EQ(list->currentIndex().row(), 1);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(removed.count(), 0);
  }
  static QStringList ids(const QList<bridge::Track>& tracks) {
    QStringList out;
    for (const auto& t : tracks) out << t.id();
    return out;
  }
  static void scrollToEnd(QScrollArea* area) {
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
  }
  // Lets the event loop run `turns` rounds with nothing asked of the page meanwhile.
  static void runTurns(int turns) {
    int ran = 0;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ran; });
    ticker.start();
    ASSERT_TRUE(waitUntil([&] { return ran >= turns; }));
  }

  std::unique_ptr<LibraryItemsCubit> library;
  BrowseServices services;
  std::unique_ptr<QWidget> routerView;
  int depth = 0;
  QList<Pushed> pushed;
  int pops = 0;
  QStringList options;
  QStringList opened;
  QStringList busErrors;
  QObject errorContext;
  QMetaObject::Connection errors;
  std::unique_ptr<QWidget> pageHost;
  std::unique_ptr<ScaffoldMessenger> messenger;
};

TEST_F(BrowsePagesTest, AnAlbumLoadsFromItsPlugInPagesWhileScrollingAndPlaysTheLoadedTracks) {
  watchRouter();
  auto& page = show(new AlbumView(services, albumSummary("al1", "Known title"), "radio", window(900)));
  // Before the answer the header shows what the caller knew.
  EXPECT_EQ(page.titleLabel()->text(), "Known title");
  ASSERT_TRUE(waitUntil([&] { return page.bodyKind() == "tracks"; }));
  EXPECT_EQ(page.titleLabel()->text(), "Album Title");
  EXPECT_EQ(page.artistLabel()->text(), "Album Artist");
  EXPECT_TRUE(page.factLabel()->text().startsWith("2024 \u2022 "));
  EXPECT_TRUE(page.linkButton()->isVisibleTo(&page));

  // The first page is short: the next pages come until the list reaches past the window, and
  // while one is asked for the spinner under the rows shows.
  int unmarked = 0;
  ASSERT_TRUE(waitUntil([&] {
    const auto bar = page.scrollArea()->verticalScrollBar();
    const DetailStatus status = page.contentBloc().state().albumDetailStatus;
    const auto spinners = page.trackList()->parentWidget()->findChildren<ProgressSpinner*>();
    if (status == DetailStatus::loadingMore &&
        std::none_of(spinners.begin(), spinners.end(), [](auto* s) { return s->isVisible(); }))
      ++unmarked;
    return status == DetailStatus::loaded &&
           bar->maximum() - bar->value() > CollectionPage::kPagingDistance;
  }));
  EXPECT_EQ(unmarked, 0);
  const int loaded = page.trackList()->shownCount();
  EXPECT_GT(loaded, 2);
  const auto rows = page.trackList()->shownTracks();
  for (int i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].id(), i % 2 ? "x::t2" : "radio::t1");
  EXPECT_EQ(page.factLabel()->text(), QStringLiteral("2024 \u2022 %1 TRACKS").arg(loaded));

  // Near the end once more: a request goes out, and a second scroll step while it runs sends
  // none (the holder is loading more until the page is in).
  scrollToEnd(page.scrollArea());
  EXPECT_EQ(page.contentBloc().state().albumDetailStatus, DetailStatus::loadingMore);
  page.scrollArea()->verticalScrollBar()->setValue(page.scrollArea()->verticalScrollBar()->maximum() - 1);
  ASSERT_TRUE(waitUntil([&] { return page.trackList()->shownCount() >= loaded + 2; }));
  EXPECT_EQ(page.trackList()->shownCount() % 2, 0);
  ASSERT_TRUE(waitUntil(
      [&] { return page.contentBloc().state().albumDetailStatus == DetailStatus::loaded; }));

  // A tap on the second row queues what is loaded and starts there. The test plug-in repeats
  // its two tracks on every page and the queue keeps one entry per id.
  const QStringList shown = ids(page.contentBloc().state().albumDetails->tracks().items().get());
  QStringList distinct;
  for (const QString& id : shown) {
    if (!distinct.contains(id)) distinct << id;
  }
  clickRow(page.trackList(), 1);
  ASSERT_TRUE(waitUntil([&] { return ids(player->queueTracks()) == distinct; }))
      << ids(player->queueTracks()).join(",").toStdString();
  EXPECT_EQ(player->queueTitle().value(), "Album Title");
  ASSERT_TRUE(waitUntil([&] { return player->currentMedia().id() == shown[1]; }));
  ASSERT_TRUE(waitUntil([&] { return isCurrent(page.trackList(), 1); }));
  EXPECT_FALSE(isCurrent(page.trackList(), 0));

  // The options button reaches the track's sheet; the link opens the album's own page.
  page.linkButton()->click();
  EXPECT_EQ(opened, QStringList{"https://example.test/al"});
  EXPECT_EQ(snackbar(), "Opening original album page.");
  AppRouter::globalRouter().pushNamed("AlbumView", {{"pluginId", "radio"}, {"id", "below"}});
  page.backButton()->click();
  EXPECT_EQ(pops, 1);
}

// Pages loaded further and a new current track change the album's rows in place: the page
// keeps its scroll position, the list its keyboard row, and the rows are never reset.
TEST_F(BrowsePagesTest, AnAlbumKeepsItsPlaceAndRowWhileItPagesInAndTheTrackChanges) {
  auto& page = show(new AlbumView(services, albumSummary("al1", "A"), "radio", window(900, 500)));
  ASSERT_TRUE(waitUntil([&] {
    const auto bar = page.scrollArea()->verticalScrollBar();
    return page.contentBloc().state().albumDetailStatus == DetailStatus::loaded &&
           bar->maximum() - bar->value() > CollectionPage::kPagingDistance;
  }));
  TrackListView* list = page.trackList();
  const int loaded = list->shownCount();
  list->setCurrentIndex(list->model()->index(1, 0));
  QSignalSpy resets(list->model(), &QAbstractItemModel::modelReset);
  QSignalSpy removed(list->model(), &QAbstractItemModel::rowsRemoved);
  QSignalSpy inserted(list->model(), &QAbstractItemModel::rowsInserted);

  // Scrolled near the end, the next page comes in under the rows already there.
  QScrollBar* bar = page.scrollArea()->verticalScrollBar();
  // Where the page stood as the next page's rows came in.
  int scrolled = -1;
  QObject::connect(list->model(), &QAbstractItemModel::rowsAboutToBeInserted, list, [&] {
    if (scrolled < 0) scrolled = bar->value();
  });
  scrollToEnd(page.scrollArea());
  ASSERT_GT(bar->value(), 0);
  ASSERT_TRUE(waitUntil([&] { return list->shownCount() >= loaded + 2; }));
  EXPECT_GT(inserted.count(), 0);
  EXPECT_GT(scrolled, 0);
  EXPECT_EQ(bar->value(), scrolled);
  EXPECT_EQ(list->currentIndex().row(), 1);

  ASSERT_TRUE(waitUntil(
      [&] { return page.contentBloc().state().albumDetailStatus == DetailStatus::loaded; }));
  playMarksTheFirstRowInPlace(page.playButton(), list, bar, resets, removed);
}

// A further page the plug-in fails to give is asked for again on the next scroll change, and
// only then: asked after each of the page's states, the failing plug-in was called for as long
// as the page lived.
TEST_F(BrowsePagesTest, AFailedFurtherPageIsAskedForAgainOnlyOnTheNextScrollChange) {
  // The plug-in fetches its album's pages from the server: the first holds 30 tracks and the
  // address of the second, which the server refuses.
  const std::string second = server.url("/second");
  std::string first;
  for (int i = 0; i < 30; ++i)
    first += "t" + std::to_string(i) + " Song " + std::to_string(i) + "\n";
  first += "next " + second + "\n";
  server.set_handler([first](const corvane::testing::RecordedRequest& r) {
    if (r.target == "/first") return corvane::testing::CannedResponse::text(first);
    return corvane::testing::CannedResponse::text("gone", 500);
  });
  const auto restore = qScopeGuard([&] {
    server.set_handler([](const corvane::testing::RecordedRequest&) {
      return corvane::testing::CannedResponse::text("ok");
    });
  });
  const auto asked = [&] {
    int n = 0;
    for (const auto& r : server.requests()) n += r.target == "/second";
    return n;
  };
  const QString album = QString::fromStdString(server.url("/first"));
  auto& page =
      show(new AlbumView(services, albumSummary(album, "Served"), "radio", window(900, 500)));
  const auto failedAndShown = [&] {
    const ContentState& s = page.contentBloc().state();
    return s.albumDetailStatus == DetailStatus::loaded && s.error.has_value();
  };
  QScrollBar* bar = page.scrollArea()->verticalScrollBar();
  ASSERT_TRUE(waitUntil([&] {
    return page.trackList()->shownCount() == 30 && bar->maximum() > CollectionPage::kPagingDistance;
  }));
  EXPECT_EQ(asked(), 0);

  // At the end of the page as it is laid out.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  scrollToEnd(page.scrollArea());
  ASSERT_TRUE(waitUntil([&] { return asked() == 1 && failedAndShown(); }));
  EXPECT_TRUE(page.contentBloc().state().error->startsWith("Failed to load more tracks: "));
  // The page sits still: no state, no call.
  QSignalSpy states(&page.contentBloc(), &StateHolderBase::stateChanged);
  runTurns(30);
  EXPECT_EQ(states.count(), 0);
  EXPECT_EQ(asked(), 1);
  EXPECT_EQ(page.trackList()->shownCount(), 30);

  // A scroll change near the end asks once more.
  bar->setValue(bar->maximum() - 1);
  ASSERT_TRUE(waitUntil([&] { return asked() == 2 && failedAndShown(); }));
  states.clear();
  runTurns(30);
  EXPECT_EQ(states.count(), 0);
  EXPECT_EQ(asked(), 2);
}

TEST_F(BrowsePagesTest, APageOfAPlugInThatIsNotLoadedReportsItOnceAndAsksNothing) {
  auto& page = show(new AlbumView(services, albumSummary("al1", "Somewhere"), "ghost", window(900)));
  ASSERT_TRUE(waitUntil([&] { return !busErrors.isEmpty(); }));
  QTest::qWait(0);
  EXPECT_EQ(busErrors.size(), 1);
  EXPECT_TRUE(busErrors.first().contains("ghost"));
  EXPECT_EQ(page.bodyKind(), "spinner");
  EXPECT_EQ(page.contentBloc().state().albumDetailStatus, DetailStatus::initial);
  EXPECT_EQ(page.titleLabel()->text(), "Somewhere");
  // Without tracks there is nothing to play.
  EXPECT_FALSE(page.playButton()->isEnabled());
}

TEST_F(BrowsePagesTest, TheHeaderStacksBelowSevenHundredFiftyPixelsAndSitsBesideTheCoverFrom) {
  struct Case {
    int width;
    bool compact;
  };
  for (const Case c : {Case{600, true}, Case{740, true}, Case{800, false}, Case{1200, false}}) {
    auto& page = show(new AlbumView(services, albumSummary("al1", "A"), "radio", window(c.width)));
    ASSERT_TRUE(waitUntil([&] { return page.bodyKind() == "tracks"; }));
    EXPECT_EQ(page.isCompact(), c.compact) << c.width;
    QWidget* content = page.cover()->parentWidget();
    const QRect cover = page.cover()->geometry();
    const QRect title(page.titleLabel()->mapTo(content, QPoint(0, 0)),
                      page.titleLabel()->size());
    if (page.isCompact()) {
      EXPECT_GE(title.top(), cover.bottom()) << c.width;
    } else {
      EXPECT_GE(title.left(), cover.right()) << c.width;
    }
  }
}

// Under the app's theme each header line is painted in the colour the page gives it: the
// album's artists a little dimmed, its facts at 60 %, the artist's subtitle in the accent.
TEST_F(BrowsePagesTest, TheHeaderLinesArePaintedInTheirOwnColoursUnderTheAppTheme) {
  auto albumLine = [&](QLabel* (CollectionPage::*line)() const) {
    QWidget* host = window(900);
    AppTheme().apply(host);
    auto& page = show(new AlbumView(services, albumSummary("al1", "Known title"), "radio", host));
    EXPECT_TRUE(waitUntil([&] { return !(page.*line)()->text().isEmpty(); }));
    return (page.*line)();
  };
  auto artistSubtitle = [&] {
    QWidget* host = window(1000);
    AppTheme().apply(host);
    // The given summary stays in the header: the test plug-in's details carry no subtitle.
    const bridge::ArtistSummary singer("ar9", "Known", std::nullopt, QStringLiteral("Singer"),
                                       std::nullopt);
    auto& page = show(new ArtistView(services, singer, "ghost", host));
    EXPECT_TRUE(waitUntil([&] { return !page.subtitleLabel()->text().isEmpty(); }));
    return page.subtitleLabel();
  };
  struct Case {
    const char* what;
    std::function<QLabel*()> open;
    QColor colour;
  };
  const Case cases[] = {
      {"album artists", [&] { return albumLine(&CollectionPage::artistLabel); },
       withAlpha(AppColors::text, 0.85)},
      {"album facts", [&] { return albumLine(&CollectionPage::factLabel); },
       withAlpha(AppColors::text, 0.6)},
      {"artist subtitle", artistSubtitle, AppColors::accent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QLabel* line = c.open();
    const QImage painted = app::testing::paintedArea(line);
    const QColor expected = app::testing::over(c.colour, app::testing::backgroundOf(painted));
    const QColor ink = app::testing::inkOf(painted);
    EXPECT_LE(app::testing::colourDistance(ink, expected), 8)
        << ink.name().toStdString() << " instead of " << expected.name().toStdString();
  }
}

TEST_F(BrowsePagesTest, SavingAndRemovingAnAlbumFlipsTheHeartWithTheLibrary) {
  auto& page = show(new AlbumView(services, albumSummary("al1", "Keep me"), "radio", window(900)));
  ASSERT_TRUE(waitUntil([&] { return page.bodyKind() == "tracks"; }));
  ASSERT_NE(page.heartButton(), nullptr);
  EXPECT_FALSE(page.isSaved());
  page.heartButton()->click();
  ASSERT_TRUE(waitUntil([&] { return page.isSaved(); }));
  EXPECT_TRUE(page.heartButton()->isActive());
  EXPECT_EQ(page.heartButton()->toolTip(), "Remove from Library");
  EXPECT_TRUE(player::testing::await(library->isRemoteSaved("al1", PlaylistType::album)));
  page.heartButton()->click();
  ASSERT_TRUE(waitUntil([&] { return !page.isSaved(); }));
  EXPECT_FALSE(player::testing::await(library->isRemoteSaved("al1", PlaylistType::album)));
  EXPECT_EQ(page.heartButton()->toolTip(), "Save to Library");
}

TEST_F(BrowsePagesTest, AnOnlinePlaylistShowsOwnerCountAndDescriptionAndDoesNotPageWithoutAToken) {
  const bridge::PlaylistSummary summary("pl1", "Mine", QStringLiteral("me"), art("in.jpg"),
                                        std::nullopt);
  auto& page = show(new OnlPlaylistView(services, summary, "radio", window(600)));
  ASSERT_TRUE(waitUntil([&] { return page.bodyKind() == "tracks"; }));
  EXPECT_EQ(page.titleLabel()->text(), "Playlist Title");
  // Shown as written, and in English whatever the language.
  EXPECT_EQ(page.factLabel()->text(), "owner \u2022 2 Tracks");
  EXPECT_EQ(page.descriptionLabel()->text(), "playlist description");
  EXPECT_EQ(page.playButton()->text(), "Play");
  QTest::qWait(0);
  EXPECT_EQ(page.trackList()->shownCount(), 2);
  EXPECT_EQ(page.contentBloc().state().playlistDetailStatus, DetailStatus::loaded);
  // The loaded summary's artwork only: the caller's "in.jpg" is not the cover.
  EXPECT_EQ(page.backdrop()->url(), "pl.jpg");
  clickRow(page.trackList(), 1);
  ASSERT_TRUE(waitUntil([&] { return ids(player->queueTracks()) == QStringList{"radio::t1", "x::t2"}; }));
  EXPECT_EQ(player->queueTitle().value(), "Playlist Title");
}

TEST_F(BrowsePagesTest, AnArtistShowsItsCountsTopSongsAndAlbumsWhoseCardOpensTheAlbum) {
  watchRouter();
  auto& page = show(new ArtistView(services, artist("ar9", "Known"), "radio", window(1000)));
  ASSERT_TRUE(waitUntil([&] { return page.bodyKind() == "tabs"; }));
  EXPECT_EQ(page.countLabel()->text(), "2 Top Tracks \u2022 1 Album");
  EXPECT_FALSE(page.descriptionLabel()->isVisibleTo(&page));
  // The loaded summary names the artist by its media id.
  EXPECT_EQ(page.portraitTag(), "radio_artist_radio::ar9");
  EXPECT_EQ(page.trackList()->shownCount(), 2);
  EXPECT_FALSE(page.isCompact());

  page.showTab(1);
  EXPECT_EQ(page.currentTab(), 1);
  EXPECT_EQ(page.albumCount(), 1);
  auto cards = page.findChildren<MediaCard*>();
  ASSERT_EQ(cards.size(), 1);
  // Shown for the first time, the album card rises into place.
  auto* entering = qobject_cast<AnimatedListItem*>(cards.first()->parentWidget());
  ASSERT_NE(entering, nullptr);
  EXPECT_TRUE(entering->isAnimating());
  ASSERT_TRUE(waitUntil([&] { return !entering->isAnimating(); }));
  click(cards.first());
  ASSERT_EQ(pushed.size(), 1);
  EXPECT_EQ(pushed[0].name, "AlbumView");
  EXPECT_EQ(pushed[0].query.value("pluginId"), "radio");
  EXPECT_EQ(pushed[0].query.value("id"), "radio::al3");
  ASSERT_TRUE(extraAs<bridge::AlbumSummary>(pushed[0].extra));
  EXPECT_EQ(extraAs<bridge::AlbumSummary>(pushed[0].extra)->title(), "Album Title");

  page.showTab(0);
  click(page.playButton());
  ASSERT_TRUE(waitUntil([&] { return ids(player->queueTracks()) == QStringList{"radio::t1", "x::t2"}; }));
  EXPECT_EQ(player->queueTitle().value(), "Artist Name");
}

// A new current track marks the artist's top song in place, the page scrolled where it was and
// the keyboard's row kept.
TEST_F(BrowsePagesTest, AnArtistsTopSongsKeepTheirPlaceAndRowWhenTheTrackChanges) {
  auto& page = show(new ArtistView(services, artist("ar9", "Known"), "radio", window(1000, 420)));
  ASSERT_TRUE(waitUntil([&] { return page.bodyKind() == "tabs"; }));
  TrackListView* list = page.trackList();
  ASSERT_EQ(list->shownCount(), 2);
  QScrollBar* bar = page.scrollArea()->verticalScrollBar();
  ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; }));
  list->setCurrentIndex(list->model()->index(1, 0));
  // The page laid out as it stands, then scrolled half way.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  bar->setValue(bar->maximum() / 2);
  const int scrolled = bar->value();
  ASSERT_GT(scrolled, 0);
  QSignalSpy resets(list->model(), &QAbstractItemModel::modelReset);
  QSignalSpy removed(list->model(), &QAbstractItemModel::rowsRemoved);

  playMarksTheFirstRowInPlace(page.playButton(), list, bar, resets, removed);
  // A tap on the other row plays it and moves the mark there.
  clickRow(list, 1);
  ASSERT_TRUE(waitUntil([&] { return isCurrent(list, 1); }));
  EXPECT_FALSE(isCurrent(list, 0));
  EXPECT_EQ(resets.count(), 0);
}

// An artist's name in a painted track row opens that artist's page, the hand over it; a click
// beside the names, or on a name whose plug-in is not loaded, plays the row.
TEST_F(BrowsePagesTest, AnArtistNameInATrackRowOpensTheArtistAndBesideItTheRowPlays) {
  watchRouter();
  auto* list = new TrackListView({.moreButton = true, .artistLinks = true},
                                 TrackListModel::Subtitle::artists, window(500, 200));
  list->setLinkServices(services);
  list->tracks().setTracks(
      {track("radio::t", "T", {artist("radio::a", "Alice"), artist("ghost::b", "Bob")}),
       track("ghost::u", "U", {artist("ghost::c", "Carol")})});
  show(list);
  QList<int> played;
  QObject::connect(list, &TrackListView::trackActivated, list, [&](int row) { played << row; });
  QWidget* rows = list->viewport();
  auto pointing = [&] { return rows->cursor().shape() == Qt::PointingHandCursor; };
  auto lineOf = [&](int row) { return list->delegate().subtitleRect(list->shownRowRect(row)); };
  struct Case {
    const char* what;
    QPoint at;
    bool link;
    QList<int> played;
  };
  const Case cases[] = {
      {"on the name", QPoint(lineOf(0).left() + 2, lineOf(0).center().y()), true, {}},
      {"beside the names", QPoint(lineOf(0).right() - 2, lineOf(0).center().y()), false, {0}},
      {"on a name of a plug-in not loaded",
       QPoint(lineOf(1).left() + 2, lineOf(1).center().y()), false, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTest::mouseMove(rows, c.at);
    ASSERT_TRUE(waitUntil([&] { return pointing() == c.link; }));
    QTest::mouseClick(rows, Qt::LeftButton, {}, c.at);
    EXPECT_EQ(played, c.played);
    ASSERT_EQ(pushed.size(), 1);
  }
  EXPECT_EQ(pushed[0].name, "ArtistView");
  EXPECT_EQ(pushed[0].query.value("id"), "radio::a");
  EXPECT_EQ(pushed[0].query.value("pluginId"), "radio");

  // The keyboard's Enter plays the row as before.
  list->setFocus();
  list->setCurrentIndex(list->model()->index(1, 0));
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_EQ(played, (QList<int>{0, 1, 1}));

  // The pages whose rows linked their artists before keep doing so.
  auto& page = show(new ArtistView(services, artist("ar9", "Known"), "radio", window(1000)));
  ASSERT_TRUE(waitUntil([&] { return page.bodyKind() == "tabs"; }));
  EXPECT_TRUE(page.trackList()->delegate().options().artistLinks);
}

TEST_F(BrowsePagesTest, ASearchResultOpensItsPageOnTheBranchOnShow) {
  BrowseServices::forTesting() = services;
  auto& router = AppRouter::globalRouter();
  std::unique_ptr<QWidget> view(router.build(AppRouter::globalRouterKey()));
  new l10n::LocalizationScope(view.get(), {QStringLiteral("en")});
  view->resize(1000, 760);
  view->show();
  router.shell()->goBranch(2);
  const int below = router.branchNavigator(2)->count();

  auto& search = openScreen(900, 700, QStringLiteral("anything"));
  ASSERT_TRUE(waitUntil([&] { return !search.findChildren<MediaCard*>().isEmpty(); }));
  struct Case {
    QString title;
    QString route;
    QString id;
  };
  for (const Case& c : {Case{"Album Title", "AlbumView", "radio::al2"},
                        Case{"Artist Three", "ArtistView", "radio::ar3"},
                        Case{"Playlist Title", "OnlPlaylistView", "radio::pl1"}}) {
    MediaCard* card = nullptr;
    for (auto* candidate : search.findChildren<MediaCard*>()) {
      if (candidate->title() == c.title) card = candidate;
    }
    ASSERT_NE(card, nullptr) << c.title.toStdString();
    click(card);
    EXPECT_EQ(router.current().name, c.route);
    EXPECT_EQ(router.current().branch, 2);
    EXPECT_EQ(router.current().query("pluginId"), "radio");
    EXPECT_EQ(router.current().query("id"), c.id);
    EXPECT_EQ(router.branchNavigator(2)->count(), below + 1);
    router.pop();
  }
  // The album page itself, opened from its route, loads from the plug-in.
  router.pushNamed("AlbumView", {{"pluginId", "radio"}, {"id", "al2"}},
                   QVariant::fromValue(albumSummary("al2", "From search")));
  AlbumView* album = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    album = router.branchNavigator(2)->top()->findChild<AlbumView*>();
    return album && album->bodyKind() == "tracks";
  }));
  EXPECT_EQ(album->album().title(), "From search");

  // The information button of the track sheet's row closes the sheet and opens the page.
  const auto song = track("radio::t7", "Seven", {artist("radio::a", "A")});
  showMoreBottomSheet(album, song);
  SongCardWidget* row = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    auto* route = ModalRoute::topmostOver(album->window());
    row = route ? route->content()->findChild<SongCardWidget*>("sheetTrackRow") : nullptr;
    return row != nullptr;
  }));
  ASSERT_NE(row->infoButton(), nullptr);
  ASSERT_NE(row->copyButton(), nullptr);
  row->infoButton()->click();
  ASSERT_TRUE(waitUntil([&] { return router.current().name == "SongInfo"; }));
  SongInfoScreen* info = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    info = router.branchNavigator(2)->top()->findChild<SongInfoScreen*>();
    return info != nullptr;
  }));
  EXPECT_EQ(info->song().id(), "radio::t7");
  view.reset();
}

TEST_F(BrowsePagesTest, TrackLinesLinkTheNamesOfLoadedPlugInsOnly) {
  watchRouter();
  const auto album = albumSummary("radio::c", "C");
  struct Case {
    const char* what;
    bridge::Track track;
    bool withAlbum;
    QStringList texts;
    QList<bool> links;
  };
  const Case cases[] = {
      {"two artists and the album", track("radio::t", "T", {artist("radio::a", "A"), artist("radio::b", "B")}, album),
       true, {"A", ", ", "B", " \u2022 ", "C"}, {true, false, true, false, true}},
      {"album not wanted", track("radio::t", "T", {artist("radio::a", "A"), artist("radio::b", "B")}, album),
       false, {"A", ", ", "B"}, {true, false, true}},
      {"only a blank artist", track("radio::t", "T", {artist("radio::a", "  ")}), false, {"Unknown"}, {false}},
      {"artists of an unloaded plug-in", track("radio::t", "T", {artist("ghost::a", "A"), artist("plain", "P")}, album),
       true, {"A", ", ", "P", " \u2022 ", "C"}, {false, false, false, false, true}},
  };
  for (const Case& c : cases) {
    const auto segments = metadata_links::trackSegments(services, c.track, c.withAlbum);
    QStringList texts;
    QList<bool> links;
    for (const auto& s : segments) {
      texts << s.text;
      links << s.isLink();
    }
    EXPECT_EQ(texts, c.texts) << c.what;
    EXPECT_EQ(links, c.links) << c.what;
  }

  // Tapping the album link opens its page; after the plug-in is gone it reports instead.
  auto& line = show(trackMetadataLinks(services, cases[0].track, true,
                                       {pixelFont(14), Qt::white, 1, Qt::AlignLeft},
                                       window(600, 80)));
  line.activate(4);
  ASSERT_EQ(pushed.size(), 1);
  EXPECT_EQ(pushed[0].name, "AlbumView");
  EXPECT_EQ(pushed[0].query.value("pluginId"), "radio");
  EXPECT_EQ(pushed[0].query.value("id"), "radio::c");
  line.activate(1);  // a separator does nothing
  EXPECT_EQ(pushed.size(), 1);
  pluginBloc->add(plugins::UnloadPlugin{"radio", bridge::PluginType::contentResolver});
  ASSERT_TRUE(waitUntil([&] { return !pluginBloc->state().isPluginLoaded("radio"); }));
  line.activate(0);
  EXPECT_EQ(pushed.size(), 1);
  ASSERT_TRUE(waitUntil([&] { return !busErrors.isEmpty(); }));
  EXPECT_TRUE(busErrors.first().contains("radio"));
}

TEST_F(BrowsePagesTest, SongInfoShowsTheTracksDetailsAndItsActionsAnswerInSnackbars) {
  watchRouter();
  EXPECT_EQ(browse_kit::formatDuration(185000), "3:05");
  EXPECT_EQ(browse_kit::formatDuration(std::nullopt), "0:00");
  EXPECT_EQ(browse_kit::formatDuration((62 * 60 + 5) * 1000 + 999), "62:05");
  EXPECT_EQ(SongInfoScreen::sourceName("plain"), "Unknown");
  EXPECT_EQ(SongInfoScreen::sourceName("a::b::c"), "a");

  // No album, no link: no album row, no open button, and copying the link says so.
  auto& bare = show(new SongInfoScreen(services, track("radio::t1", "Bare", {}), window(600)));
  EXPECT_FALSE(bare.isDesktop());
  EXPECT_EQ(bare.rowLabels(),
            (QStringList{"Title", "Artist", "Duration", "Source", "Media ID", "Plugin ID"}));
  EXPECT_EQ(bare.valueOf("Artist"), "Unknown");
  EXPECT_EQ(bare.searchActionOf("Artist"), nullptr);
  EXPECT_EQ(bare.button("Open in browser"), nullptr);
  bare.copyLink();
  EXPECT_EQ(snackbar(), "No link available");
  bare.copyId();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "radio::t1");
  EXPECT_EQ(snackbar(), "Media ID copied");

  const auto full = track("radio::t2", "Full", {artist("radio::a", "Alice")},
                          albumSummary("radio::c", "Cover"), 185000, "https://example.test/t2");
  auto& page = show(new SongInfoScreen(services, full, window(1100)));
  EXPECT_TRUE(page.isDesktop());
  EXPECT_EQ(page.valueOf("Duration"), "3:05");
  EXPECT_EQ(page.valueOf("Source"), "radio");
  EXPECT_EQ(page.valueOf("Album"), "Cover");
  EXPECT_EQ(page.titleLinks()->plainText(), "Alice \u2022 Cover");
  ASSERT_NE(page.button("Open in browser"), nullptr);
  page.searchActionOf("Artist")->click();
  ASSERT_EQ(pushed.size(), 1);
  EXPECT_EQ(pushed[0].name, "Search");
  EXPECT_EQ(pushed[0].query.value("query"), "Alice");
  page.copyLink();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://example.test/t2");
  click(page.button("Open in browser"));
  EXPECT_EQ(opened, QStringList{"https://example.test/t2"});

  // Two presses start one refresh; the plug-in's answer (its details of "t2") then stands in
  // for the track, on the page and in the database.
  click(page.button("Get latest metadata"));
  EXPECT_TRUE(page.isRefreshing());
  click(page.button("Get latest metadata"));
  ASSERT_TRUE(waitUntil([&] { return !page.isRefreshing(); }));
  EXPECT_EQ(snackbar(), "Metadata updated");
  EXPECT_EQ(page.valueOf("Title"), "Track Title");
  EXPECT_EQ(page.valueOf("Duration"), "3:35");
  EXPECT_EQ(page.valueOf("Album"), "Album Title");
  const QString id = page.valueOf("Media ID");
  const auto stored = player::testing::await(db::TrackDAO(db).getTracksByMediaIds({id}));
  ASSERT_TRUE(stored.contains(id)) << id.toStdString();
  EXPECT_EQ(stored.find(id)->title(), "Track Title");
}

// Artists longer than their row show on the two lines the row gives them, at whatever width
// the page was laid out before: a wider page holds more of them, on more lines.
TEST_F(BrowsePagesTest, SongInfosArtistsTakeTheLinesTheyNeedAsThePageWidens) {
  const auto song = track("radio::t3", "Long",
                          {artist("radio::a", "Mira Vale"), artist("radio::b", "The Quiet Hours"),
                           artist("radio::c", "Sun Arcade Orchestra and the Northern Lights Choir")});
  QWidget* host = window(400);
  auto& page = show(new SongInfoScreen(services, song, host));
  InlineMetadataText* line = nullptr;
  for (auto* row : page.findChildren<QWidget*>(QStringLiteral("detailRow"))) {
    if (row->property("label").toString() == "Artist") line = row->findChild<InlineMetadataText*>();
  }
  ASSERT_NE(line, nullptr);
  const QLabel* face = line->findChild<QLabel*>();
  for (const int width : {400, 800, 1280}) {
    host->resize(width, 800);
    QCoreApplication::processEvents();
    ASSERT_TRUE(waitUntil([&] { return line->height() >= face->heightForWidth(line->width()); }))
        << width << ": " << line->height() << " px for " << face->heightForWidth(line->width());
  }
}

TEST_F(BrowsePagesTest, ACopiedTrackIsItsTitleByItsArtists) {
  EXPECT_EQ(SongCardWidget::clipboardText(
                track("radio::t", "T", {artist("radio::a", "A"), artist("radio::b", "B")})),
            "T by A, B");
}

TEST_F(BrowsePagesTest, EachCardKindOpensItsPageByClickOrKeyAndOnlyWhileItsPlugInIsLoaded) {
  watchRouter();
  const bridge::AlbumSummary album(
      "radio::al7", "An album whose title runs over two lines of the card",
      bridge::SharedList<bridge::ArtistSummary>({artist("radio::a", "A"), artist("plain", "P")}),
      std::nullopt, std::nullopt, 2024u, std::nullopt);
  const bridge::ArtistSummary singer = artist("radio::ar7", "Singer");
  const bridge::PlaylistSummary mix("radio::pl7", "Mix", QStringLiteral("owner"), art("m.jpg"),
                                    std::nullopt);
  QWidget* host = window(900, 300);
  auto* row = new QHBoxLayout();
  static_cast<QVBoxLayout*>(host->layout())->addLayout(row);
  QList<MediaCard*> cards{new AlbumCard(album, QStringLiteral("radio"), services, host),
                          new ArtistCard(singer, QStringLiteral("radio"), services, host),
                          new PlaylistCard(mix, QStringLiteral("radio"), services, 180, host)};
  for (auto* card : cards) {
    card->setFixedSize(200, 260);
    row->addWidget(card);
  }
  pageHost->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(pageHost.get()));

  struct Case {
    const char* route;
    const char* id;
    int width;  // how wide each kind is in a cell wider than it
    bool tagged;
  };
  const Case cases[] = {{"AlbumView", "radio::al7", 168, true},
                        {"ArtistView", "radio::ar7", 160, false},
                        {"OnlPlaylistView", "radio::pl7", 180, true}};
  const auto expectOpened = [&](const Case& c, MediaCard* card, const char* how) {
    SCOPED_TRACE(how);
    ASSERT_EQ(pushed.size(), 1);
    EXPECT_EQ(pushed[0].name, c.route);
    EXPECT_EQ(pushed[0].query.value("pluginId"), "radio");
    EXPECT_EQ(pushed[0].query.value("id"), c.id);
    // Only albums and playlists name their artwork for the flight into the page.
    EXPECT_EQ(pushed[0].query.value("heroTag"), card->heroTag());
    EXPECT_EQ(card->heroTag().isEmpty(), !c.tagged);
    pushed.clear();
  };
  cards.first()->setFocus(Qt::TabFocusReason);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(cases[i].route);
    MediaCard* card = cards[i];
    EXPECT_EQ(card->contentRect().width(), cases[i].width);
    click(card);
    expectOpened(cases[i], card, "a click");
    // Tab has brought the focus here; Space and Enter open the page.
    ASSERT_TRUE(card->hasFocus());
    QTest::keyClick(card, Qt::Key_Space);
    expectOpened(cases[i], card, "Space");
    QTest::keyClick(card, Qt::Key_Return);
    expectOpened(cases[i], card, "Enter");
    // Beside the card in its cell is no click.
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(2, 100));
    EXPECT_TRUE(pushed.isEmpty());
    // The veil fades in while the pointer is on the card and out when it leaves.
    QEnterEvent enter(QPointF(100, 50), QPointF(100, 50), QPointF(100, 50));
    QCoreApplication::sendEvent(card, &enter);
    ASSERT_TRUE(waitUntil([&] { return card->veilLevel() == 1 && card->glyphLevel() == 1; }));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(card, &leave);
    ASSERT_TRUE(waitUntil([&] { return card->veilLevel() == 0 && card->glyphLevel() == 0; }));
    QTest::keyClick(card, Qt::Key_Tab);
    // The album's artist names are a stop of their own, between its card and the next.
    if (auto* album = qobject_cast<AlbumCard*>(card)) {
      ASSERT_TRUE(album->artistLinks()->hasFocus());
      QTest::keyClick(album->artistLinks(), Qt::Key_Tab);
    }
  }
  // In a cell narrower than its kind, a card takes the cell.
  cards[2]->setFixedSize(120, 200);
  EXPECT_EQ(cards[2]->contentRect().width(), 120);

  // The album's artists: a link for the loaded plug-in's, plain text for the other; the link
  // opens the artist without opening the album.
  auto* links = static_cast<AlbumCard*>(cards[0])->artistLinks();
  ASSERT_NE(links, nullptr);
  EXPECT_EQ(links->plainText(), "A, P");
  EXPECT_TRUE(links->segments()[0].isLink());
  EXPECT_FALSE(links->segments()[2].isLink());
  links->activate(0);
  ASSERT_EQ(pushed.size(), 1);
  EXPECT_EQ(pushed[0].name, "ArtistView");
  EXPECT_EQ(pushed[0].query.value("id"), "radio::a");
  pushed.clear();

  // A card of a plug-in that is gone reports it and opens nothing.
  auto* stale = new AlbumCard(album, QStringLiteral("ghost"), services, host);
  row->addWidget(stale);
  stale->show();
  click(stale);
  EXPECT_TRUE(pushed.isEmpty());
  ASSERT_TRUE(waitUntil([&] { return !busErrors.isEmpty(); }));
  EXPECT_TRUE(busErrors.last().contains("ghost"));
}

// The options sheet's track row: its artists are links, beside them a click is the row's.
TEST_F(BrowsePagesTest, ASongCardLinksItsArtistsAndBesideThemIsATap) {
  watchRouter();
  int taps = 0;
  SongCardWidget::Options options;
  options.onTap = [&] { ++taps; };
  options.links = services;
  auto& tile = show(new SongCardWidget(
      track("radio::t", "T", {artist("radio::a", "Alice"), artist("ghost::b", "Bob")}), options,
      window(500, 90)));
  ASSERT_NE(tile.artistLinks(), nullptr);
  EXPECT_EQ(tile.artistLinks()->plainText(), "Alice, Bob");
  EXPECT_TRUE(tile.artistLinks()->segments()[0].isLink());
  EXPECT_FALSE(tile.artistLinks()->segments()[2].isLink());

  click(&tile);
  EXPECT_EQ(taps, 1);

  // A click on the artist's name opens the artist and is no tap; beside the names it is a tap.
  InlineMetadataText* line = tile.artistLinks();
  const QPoint onAlice(3, line->height() / 2);
  QTest::mouseMove(line, onAlice);
  ASSERT_TRUE(waitUntil([&] { return line->hoveredSegment() == 0; }));
  QTest::mouseClick(line, Qt::LeftButton, {}, onAlice);
  ASSERT_EQ(pushed.size(), 1);
  EXPECT_EQ(pushed[0].name, "ArtistView");
  EXPECT_EQ(pushed[0].query.value("id"), "radio::a");
  EXPECT_EQ(taps, 1);
  const QPoint beside(line->width() - 3, line->height() / 2);
  QTest::mouseMove(line, beside);
  ASSERT_TRUE(waitUntil([&] { return line->hoveredSegment() < 0; }));
  QTest::mouseClick(line, Qt::LeftButton, {}, beside);
  EXPECT_EQ(taps, 2);
  EXPECT_EQ(pushed.size(), 1);
}

}  // namespace
}  // namespace corvane::app::search::testing
