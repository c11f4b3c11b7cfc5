// The root app as a user meets it: the real start-up over the real native library in a home of
// its own, then the root with its state holders, its language and its incoming files.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScroller>
#include <QUrl>
#include <QTest>

#include <memory>

#include <QLineEdit>
#include <QPainterPath>
#include "tests/app_support/painted_pixels.h"
#include "app/app_seams.h"
#include "app/blocs/backup/backup_cubit.h"
#include "app/blocs/library/library_items_cubit.h"
#include "app/blocs/media_player/corvane_player_cubit.h"
#include "app/blocs/player_overlay/player_overlay_cubit.h"
#include "app/blocs/settings/settings_cubit.h"
#include "app/bridge/native_lib.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"
#include "app/my_app.h"
#include "app/plugins/blocs/content/content_bloc.h"
#include "app/plugins/blocs/plugin_bloc.h"
#include "app/routes/app_router.h"
#include "app/routes/global_footer.h"
#include "app/screens/browse/album_view.h"
#include "app/screens/browse/browse_kit.h"
#include "app/screens/browse/media_cards.h"
#include "app/screens/browse/track_metadata_links.h"
#include "app/screens/library/library_screen.h"
#include "app/screens/library/offline_screen.h"
#include "app/screens/player/audio_player_view.h"
#include "app/screens/player/fullscreen_lyrics_view.h"
#include "app/screens/player/like_btn_widget.h"
#include "app/screens/player/player_overlay_wrapper.h"
#include "app/screens/player/up_next_panel.h"
#include "app/screens/search/search_result_card.h"
#include "app/screens/search/search_screen.h"
#include "app/screens/sheets/track_options_sheet.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/corvane_dialog.h"
#include "app/screens/widgets/elided_text.h"
#include "app/screens/widgets/modal_route.h"
#include "app/screens/widgets/sign_board_widget.h"
#include "app/screens/widgets/song_tile.h"
#include "app/screens/widgets/track_list_view.h"
#include "app/services/bootstrap.h"
#include "app/services/corvane_music_player.h"
#include "app/services/db/dao/download_dao.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/services/keyboard_shortcuts_service.h"
#include "app/services/player/mpv_player.h"
#include "app/services/plugin_bootstrap_service.h"
#include "tests/app/db/library_fixture.h"
#include "tests/app/player/player_test_support.h"
#include "tests/app_support/painted_pixels.h"
#include "tests/app/startup/startup_test_support.h"
#include "tests/support/cvx_builder.h"

namespace corvane::app {
namespace {

using plugins::PluginBloc;
using plugins::PluginState;
using testing::waitUntil;

const l10n::AppLocalizations& catalogue(const char* code) {
  return l10n::lookupAppLocalizations(l10n::AppLocale{QString::fromLatin1(code), {}});
}

// The texts and tooltips of the widgets under `root` that are shown.
QStringList visibleTexts(const QWidget* root) {
  QStringList texts;
  for (const auto* widget : root->findChildren<QWidget*>()) {
    if (!widget->isVisible()) continue;
    if (!widget->toolTip().isEmpty()) texts << widget->toolTip();
    if (const auto* label = qobject_cast<const QLabel*>(widget)) texts << label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) texts << button->text();
  }
  return texts;
}

class RootAppTest : public testing::StartupFixture {
 protected:
  void SetUp() override {
    StartupFixture::SetUp();
    qputenv(bridge::NativeLib::kFolderVariable, CORVANE_BINARY_DIR "/bin");
    // Nothing answers there: the hosted catalogue is never fetched from the network.
    plugins::PluginBootstrapService::hostedCatalogueUrl =
        QStringLiteral("http://127.0.0.1:1/none.json");
    // A screen that finds no catalogue fails the test.
    l10n::strictLocalizationScopes() = true;
  }
  void TearDown() override {
    stop();
    l10n::strictLocalizationScopes() = false;
    StartupFixture::TearDown();
  }

  // The start-up as the program runs it, then the root; answers once the app proper is shown.
  MyApp& start(QStringList arguments = {}, const std::function<void()>& beforeRoot = {}) {
    // The whole start-up; the native library is started once per process, so a later start in
    // the same test program finds it running (its plug-in manager is made anew all the same).
    BootstrapSteps steps = BootstrapSteps::standard();
    steps.initNativeLib = testing::startNativeLibOnce;
    testing::await(bootstrapApp(std::move(steps)));
    testing::await(settings().putSettingStr(QStringLiteral("languageCode"), QStringLiteral("en")));
    if (beforeRoot) beforeRoot();
    testing::drainEvents();
    root = std::make_unique<MyApp>(std::move(arguments));
    root->resize(1280, 720);
    root->show();
    EXPECT_TRUE(waitUntil([&] { return root->isRouterReady(); }));
    return *root;
  }
  // The end of the process's run: the next start begins from what is on disk.
  void stop() {
    // The plug-in holder's handlers still running use the plug-in service, which goes with
    // the services below.
    if (root && root->providers()) {
      testing::drainEvents();
      testing::await(plugins().idle());
    }
    root.reset();
    testing::drainEvents();
    forget();
  }
  // The app with its player, playing that track from a downloaded file of a minute's tone.
  MyApp& startPlaying(const bridge::Track& track) {
    player::MpvPlayer::setDefaultOptions({{"ao", "null"}});
    MyApp& app = start({}, [] { testing::await(setupPlayerCubit()); });
    installAppSeams();
    db::TrackDAO tracks(db::DBProvider::db);
    const QFileInfo tone(player::testing::Tones::instance().tone(60));
    testing::await(
        db::DownloadDAO(db::DBProvider::db, tracks, db::PlaylistDAO(db::DBProvider::db, tracks))
            .putDownloadRecord(tone.fileName(), tone.absolutePath(), std::nullopt, track));
    testing::await(app.providers()->corvanePlayerCubit().musicPlayer().loadPlaylist(
        Playlist({track}, QStringLiteral("Road"), PlaylistType::album), true));
    return app;
  }
  static db::SettingsDAO settings() { return db::SettingsDAO(db::DBProvider::db); }
  PluginBloc& plugins() { return root->providers()->pluginBloc(); }
  bool waitForPlugins(const std::function<bool(const PluginState&)>& condition) {
    return waitUntil([&] { return condition(plugins().state()); });
  }
  QString writePlugin(const std::string& id) {
    const std::string manifest = R"({"manifest_version": 1, "id": ")" + id +
                                 R"(", "name": "Radio", "version": "1", "type": "content-resolver",)"
                                 R"( "description": "For tests", "publisher": {"name": "Tests"}})";
    const std::string path = home().toStdString() + "/" + id + ".cvx";
    app::testing::packTestPlugin(path, manifest, "plugin-content-resolver");
    return QString::fromStdString(path);
  }

  std::unique_ptr<MyApp> root;
};

TEST_F(RootAppTest, APluginInstalledInOneRunIsLoadedAtTheNextStart) {
  start();
  ASSERT_TRUE(waitForPlugins([](const PluginState& s) { return s.isInitialized; }));
  EXPECT_EQ(plugins().state().error, std::nullopt);
  plugins().add(plugins::InstallPlugin{writePlugin("radio"), true});
  ASSERT_TRUE(waitForPlugins(
      [](const PluginState& s) { return s.isPluginLoaded("radio") && !s.hasActiveOperations(); }));
  stop();

  start();
  EXPECT_TRUE(waitForPlugins([](const PluginState& s) { return s.isPluginLoaded("radio"); }))
      << plugins().state().error.value_or("no error").toStdString();
}

TEST_F(RootAppTest, ASearchResultOpensItsAlbumPageOverTheAppsHoldersAndBackReturns) {
  start();
  plugins().add(plugins::InstallPlugin{writePlugin("radio"), true});
  ASSERT_TRUE(waitForPlugins(
      [](const PluginState& s) { return s.isPluginLoaded("radio") && !s.hasActiveOperations(); }));
  auto& router = AppRouter::globalRouter();
  router.go(QStringLiteral("/Search"));
  SearchScreen* search = nullptr;
  ASSERT_TRUE(waitUntil(
      [&] { return (search = router.branchNavigator(2)->findChild<SearchScreen*>()) != nullptr; }));
  // What the search field would send; the field itself is the search screen's tests' concern.
  ASSERT_TRUE(waitUntil([&] { return search->selectedPluginId().has_value(); }));
  search->contentBloc().add(SearchContent{QStringLiteral("anything")});
  MediaCard* card = nullptr;
  ASSERT_TRUE(waitUntil(
      [&] {
        for (auto* c : router.branchNavigator(2)->findChildren<MediaCard*>()) {
          if (c->title() == "Album Title" && c->isVisible()) card = c;
        }
        return card != nullptr;
      }))
      << visibleTexts(router.branchNavigator(2)).join(" | ").toStdString();
  QTest::mouseClick(card, Qt::LeftButton, {}, card->rect().center());
  EXPECT_EQ(router.current().name, "AlbumView");
  AlbumView* album = nullptr;
  ASSERT_TRUE(waitUntil(
      [&] {
        album = router.branchNavigator(2)->top()->findChild<AlbumView*>();
        return album && album->bodyKind() == "tracks";
      }));
  EXPECT_EQ(album->titleLabel()->text(), "Album Title");
  EXPECT_GT(album->trackList()->shownCount(), 0);
  album->backButton()->click();
  EXPECT_EQ(router.current().name, "Search");
}

// An album the plug-in cannot load, opened by its route in a compact window: its failure shows
// on the page's sign board, wrapped across the page's width and laid out above the room the page
// keeps for the player floating over its bottom, so it is read without scrolling.
TEST_F(RootAppTest, AnAlbumThatFailsToLoadSaysWhyAcrossThePageAboveThePlayer) {
  corvane::testing::LoopbackHttpServer albums{[](const corvane::testing::RecordedRequest&) {
    return corvane::testing::CannedResponse::text("This album is not available", 404);
  }};
  start();
  root->resize(400, 800);
  plugins().add(plugins::InstallPlugin{writePlugin("radio"), true});
  ASSERT_TRUE(waitForPlugins(
      [](const PluginState& s) { return s.isPluginLoaded("radio") && !s.hasActiveOperations(); }));
  auto& router = AppRouter::globalRouter();
  router.go(QStringLiteral("/Explore"));
  const QString id = QString::fromStdString(albums.url("/album/gone"));
  router.push(QStringLiteral("/AlbumView?pluginId=radio&id=") +
              QString::fromLatin1(QUrl::toPercentEncoding(id)) + QStringLiteral("&title=Gone"));
  AlbumView* album = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    album = router.branchNavigator(0)->top()->findChild<AlbumView*>();
    return album && album->isVisible() && album->bodyKind() == "error";
  }));
  testing::drainEvents();
  auto* board = album->findChild<SignBoardWidget*>();
  ASSERT_TRUE(board);
  EXPECT_TRUE(board->message().contains("This album is not available"))
      << board->message().toStdString();
  QWidget* page = album->scrollArea()->viewport();
  const QRect shown = QRect(board->mapTo(page, QPoint()), board->size());
  EXPECT_GE(shown.width(), page->width() * 3 / 4) << "the board is " << shown.width() << " px wide";
  // Its words, as painted: across most of the page, not a narrow column of short lines.
  const QRect words = testing::inkBox(testing::paintedArea(board));
  EXPECT_GE(words.width(), page->width() / 2) << "the words are " << words.width() << " px wide";
  EXPECT_LE(shown.top() + words.bottom(), page->height() - CollectionPage::kListEnd)
      << "the words end at " << shown.top() + words.bottom() << " of " << page->height();
}

TEST_F(RootAppTest, TheHoldersAreCreatedAtOnceOrAtTheirFirstRead) {
  start();
  StateProviders& providers = *root->providers();
  const QStringList atOnce = {"PluginBloc",         "SettingsCubit",     "NotificationCubit",
                              "ConnectivityCubit",  "CurrentPlaylistCubit", "RecentlyCubit",
                              "HistoryCubit",       "LibraryItemsCubit", "AddToPlaylistCubit",
                              "LastdotfmCubit",     "DownloaderCubit",   "GlobalEventsCubit",
                              "PlayerOverlayCubit", "ShortcutIndicatorCubit"};
  EXPECT_EQ(providers.created(), atOnce);

  // Each lazy holder is made once, at its first read.
  backup::BackupCubit* backup = &providers.backupCubit();
  EXPECT_EQ(&providers.backupCubit(), backup);
  (void)providers.searchSuggestionBloc();
  (void)providers.contentImportCubit();
  (void)providers.localMusicCubit();
  const QStringList lazy = {"BackupCubit", "SearchSuggestionBloc", "ContentImportCubit",
                           "LocalMusicCubit"};
  EXPECT_EQ(providers.created(), atOnce + lazy);
  // Without the player's set-up its holders are a programming error, not a silent null.
  EXPECT_THROW((void)providers.miniPlayerCubit(), std::logic_error);
}

// The filter chips are named after the filters themselves, in every language the app speaks.
TEST_F(RootAppTest, TheSearchFilterChipsKeepTheirNamesInEveryLanguage) {
  MyApp& app = start();
  auto& router = AppRouter::globalRouter();
  const QStringList names = {"All", "Track", "Album", "Artist", "Playlist"};
  const auto chipTexts = [&] {
    QStringList texts;
    auto* search = router.branchNavigator(2)->findChild<SearchScreen*>();
    for (const QString& name : names) {
      auto* chip = search ? search->findChild<QAbstractButton*>(QStringLiteral("filter") + name)
                          : nullptr;
      if (chip && chip->isVisible()) texts << chip->text();
    }
    return texts;
  };
  // First built in German, then shown in each further language.
  for (const char* language : {"de", "ja", "tr", "hi", "en"}) {
    SCOPED_TRACE(language);
    app.providers()->settingsCubit().setLanguageCode(QString::fromLatin1(language));
    ASSERT_TRUE(waitUntil([&] { return &l10n::localizationsOf(root.get()) == &catalogue(language); }));
    router.go(QStringLiteral("/Search"));
    testing::drainEvents();
    EXPECT_TRUE(waitUntil([&] { return chipTexts() == names; }))
        << chipTexts().join(" | ").toStdString();
  }
}

TEST_F(RootAppTest, GermanRelabelsTheNavigationAndTheOpenScreenAtOnce) {
  MyApp& app = start();
  // Lookups without a scope that earlier tests in this process made are not this screen's.
  const int missingBefore = l10n::missingLocalizationScopes();
  AppRouter::globalRouter().go("/Library");
  testing::drainEvents();
  QWidget* shell = AppRouter::globalRouter().rootNavigator();
  const auto& en = catalogue("en");
  const auto& de = catalogue("de");
  EXPECT_TRUE(visibleTexts(shell).contains(en.navHome()));
  EXPECT_TRUE(visibleTexts(shell).contains(en.searchHintLibrary()));

  app.providers()->settingsCubit().setLanguageCode("de");
  ASSERT_TRUE(waitUntil(
      [&] { return visibleTexts(shell).contains(de.searchHintLibrary()); }))
      << visibleTexts(shell).join(" | ").toStdString();
  const QStringList shown = visibleTexts(shell);
  for (const QString& label : {de.navHome(), de.navLibrary(), de.navSearch(), de.navLocal(),
                               de.navOffline()}) {
    EXPECT_TRUE(shown.contains(label)) << label.toStdString();
  }
  EXPECT_FALSE(shown.contains(en.navHome()));
  EXPECT_EQ(app.localizationScope().localizations().localeName(), "de");
  // Qt's own controls speak German too.
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Abbrechen");

  // A screen opened now is German from the start.
  AppRouter::globalRouter().go("/LocalMusic");
  testing::drainEvents();
  EXPECT_TRUE(visibleTexts(shell).contains(de.localMusicTitle()))
      << visibleTexts(shell).join(" | ").toStdString();
  EXPECT_EQ(l10n::missingLocalizationScopes(), missingBefore);
}

// Devanagari's vowel signs rise above the line of the other letters, and its letters come from
// another font than the app's own: the Discover title shows all of their strokes, the sign above
// its first letter not cut flat.
TEST_F(RootAppTest, InHindiTheDiscoverTitleShowsItsLettersWholeWithTheSignAboveThem) {
  MyApp& app = start();
  app.providers()->settingsCubit().setLanguageCode("hi");
  AppRouter::globalRouter().go("/Explore");
  const QString discover = catalogue("hi").exploreDiscover();
  ElidedText* title = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    for (auto* shown : root->findChildren<ElidedText*>(QStringLiteral("discoverTitle"))) {
      if (shown->isVisible() && shown->text() == discover) title = shown;
    }
    return title != nullptr;
  }));
  testing::drainEvents();
  QPainterPath strokes;
  strokes.addText(QPointF(), title->font(), title->text());
  const QRect ink = testing::inkBox(testing::paintedArea(title));
  EXPECT_GT(ink.top(), 0) << "the strokes reach the title's top edge";
  EXPECT_GE(ink.height(), int(strokes.boundingRect().height()) - 1)
      << "painted " << ink.height() << " px of " << strokes.boundingRect().height();
}

TEST_F(RootAppTest, TheAppsListsScrollWhenTheMouseDragsThem) {
  start();
  AppRouter::globalRouter().go("/Library");
  testing::drainEvents();
  QList<QAbstractScrollArea*> lists;
  for (auto* area : root->findChildren<QAbstractScrollArea*>()) {
    if (area->isVisible()) lists << area;
  }
  ASSERT_FALSE(lists.isEmpty());
  for (const auto* area : lists) {
    // The gesture a left-button drag starts; none is grabbed without the app's behaviour.
    EXPECT_NE(QScroller::grabbedGesture(area->viewport()), Qt::GestureType(0))
        << area->metaObject()->className();
  }
}

TEST_F(RootAppTest, ComingBackToTheForegroundChecksForPluginUpdates) {
  start();
  testing::LogCapture log;
  Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
  Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
  Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
  // The repository sync starts (and fails, as nothing answers here).
  EXPECT_TRUE(waitUntil(
      [&] { return log.contains("PluginBootstrap: Sync policy country: <unset>"); }))
      << log.lines().join('\n').toStdString();
}

TEST(LocalizationScopeCheck, AScreenOutsideEveryScopeIsAProgrammingError) {
  testing::app();
  l10n::strictLocalizationScopes() = true;
  QWidget alone;
  EXPECT_THROW((void)l10n::localizationsOf(&alone), l10n::MissingLocalizationScopeError);
  QWidget host;
  auto* scope = new l10n::LocalizationScope(&host, {"fr-FR"});
  QWidget inside(&host);
  EXPECT_EQ(&l10n::localizationsOf(&inside), &scope->localizations());
  EXPECT_EQ(l10n::localizationsOf(&inside).localeName(), "fr");
  l10n::strictLocalizationScopes() = false;
}

TEST_F(RootAppTest, ABackupFileOnTheCommandLineOpensTheImportFlow) {
  const QString path = home() + "/road.json";
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(R"({"format":"corvane","schemaVersion":1,"kind":"playlist",)"
             R"("tracks":[{"mediaId":"p::1","title":"One"}],)"
             R"("playlists":[{"name":"Road trip","type":"userPlaylist","entries":["p::1"]}]})");
  file.close();

  start({QUrl::fromLocalFile(path).toString()});
  auto* preview = testing::topmostContent<CorvaneDialogSurface>(root.get());
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->objectName(), "backupPreview");
  EXPECT_TRUE(visibleTexts(preview).join(u'\n').contains(catalogue("en").storageRestoreOptionsTitle()));
  EXPECT_TRUE(root->providers()->backupCubit().state().busy);
  ModalRoute::of(preview)->pop();
  EXPECT_TRUE(
      waitUntil([&] { return !root->providers()->backupCubit().state().busy; }));
}

TEST_F(RootAppTest, AnAutomaticSnapshotIsTakenWhenOneIsDue) {
  start({}, [] { testing::await(settings().putSettingBool("autoBackup", true)); });
  const QDir backups(db::DBProvider::appSuppDir + "/backups");
  auto snapshots = [&] {
    return backups.entryList({"automatic_*"}, QDir::Files).filter(QRegularExpression("\\.db$"));
  };
  ASSERT_TRUE(waitUntil([&] { return snapshots().size() == 1; }))
      << backups.entryList().join(" ").toStdString();
  EXPECT_TRUE(waitUntil(
      [&] {
        return testing::await(settings().getSettingStr("lastBackupTimestamp")).has_value();
      }));
  stop();

  // The next start, within a day of it, takes none.
  start();
  testing::drainEvents();
  EXPECT_EQ(snapshots().size(), 1);
}

TEST_F(RootAppTest, TheOfflineBranchShowsTheOfflinePageAtEveryWidth) {
  start();
  auto& router = AppRouter::globalRouter();
  router.go(QStringLiteral("/Offline"));
  OfflineScreen* page = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    page = router.branchNavigator(4)->findChild<OfflineScreen*>();
    return page && page->isVisible() && page->recoveryButton();
  }));
  EXPECT_TRUE(visibleTexts(page).contains("Offline")) << visibleTexts(page).join(" | ").toStdString();
  const QByteArray shots = qgetenv("CORVANE_SCREENSHOT_DIR");
  for (const int width : {1280, 420}) {
    root->resize(width, 720);
    testing::drainEvents();
    EXPECT_TRUE(page->isVisible());
    EXPECT_LE(page->recoveryButton()->sizeHint().width(), page->width());
    if (!shots.isEmpty()) {
      root->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/app_offline_%1.png").arg(width));
    }
  }
}

TEST_F(RootAppTest, TheFooterShowsThePlayerThroughTheRootsHolders) {
  player::MpvPlayer::setDefaultOptions({{"ao", "null"}});
  MyApp& app = start({}, [] { testing::await(setupPlayerCubit()); });
  StateProviders& providers = *app.providers();
  installAppSeams();
  GlobalFooter* footer = GlobalFooter::current();
  ASSERT_NE(footer, nullptr);
  // Inside the app, so inside its texts' scope, over the one pair of the root's holders.
  EXPECT_TRUE(app.isAncestorOf(footer));
  EXPECT_EQ(footer->overlayCubit(), &providers.playerOverlayCubit());
  EXPECT_EQ(footer->miniPlayerCubit(), &providers.miniPlayerCubit());
  EXPECT_EQ(providers.created().count(QStringLiteral("MiniPlayerCubit")), 1);
  ASSERT_NE(footer->overlayWrapper(), nullptr);
  // The keyboard's player keys and the root's holder act on the full player on screen.
  EXPECT_EQ(KeyboardShortcutsHandler::playerOverlayAccessor()(), &providers.playerOverlayCubit());
  providers.playerOverlayCubit().showPlayer();
  ASSERT_TRUE(waitUntil([&] { return footer->overlayWrapper()->fullyShown(); }));
  providers.playerOverlayCubit().hidePlayer();
  ASSERT_TRUE(waitUntil([&] { return !footer->overlayWrapper()->playerActive(); }));
}

// Inside the full player, a link of the up-next queue and the options' song information open
// their page on the shell under the player: the player slides down first, so the page shows.
TEST_F(RootAppTest, TheFullPlayersQueueLinksAndSongInfoOpenTheirPagesWithThePlayerAside) {
  player::MpvPlayer::setDefaultOptions({{"ao", "null"}});
  MyApp& app = start({}, [] { testing::await(setupPlayerCubit()); });
  installAppSeams();
  plugins().add(plugins::InstallPlugin{writePlugin("radio"), true});
  ASSERT_TRUE(waitForPlugins(
      [](const PluginState& s) { return s.isPluginLoaded("radio") && !s.hasActiveOperations(); }));
  StateProviders& providers = *app.providers();
  const bridge::Track track(
      QStringLiteral("radio::t1"), QStringLiteral("Road Song"),
      bridge::SharedList<bridge::ArtistSummary>(QList<bridge::ArtistSummary>{
          bridge::ArtistSummary(QStringLiteral("radio::a1"), QStringLiteral("Artist One"),
                                std::nullopt, std::nullopt, std::nullopt)}),
      std::nullopt, 180000u,
      bridge::Artwork(QString(), std::nullopt, std::nullopt, bridge::ImageLayout::square),
      std::nullopt, false, std::nullopt);
  testing::await(providers.corvanePlayerCubit().musicPlayer().loadPlaylist(
      Playlist({track}, QStringLiteral("Road"), PlaylistType::album), false));
  // Narrow: the queue is the full player's sheet.
  app.resize(700, 720);
  auto& router = AppRouter::globalRouter();
  auto& overlay = providers.playerOverlayCubit();
  GlobalFooter* footer = GlobalFooter::current();
  ASSERT_NE(footer, nullptr);

  enum class Way { queueArtist, lyricsQueueArtist, songInfo, optionsArtist };
  const struct {
    const char* name;
    Way way;
    const char* page;
  } cases[] = {{"the queue's artist link", Way::queueArtist, "ArtistView"},
               {"the lyrics view's queue's artist link", Way::lyricsQueueArtist, "ArtistView"},
               {"the song information of the options", Way::songInfo, "SongInfo"},
               {"the artist link of the options' track row", Way::optionsArtist, "ArtistView"}};
  // The visible artist line of a queue row under `root`.
  const auto queueLink = [](QWidget* root) {
    InlineMetadataText* line = nullptr;
    waitUntil([&] {
      for (auto* row : root->findChildren<UpNextQueueItem*>()) {
        line = row->findChild<InlineMetadataText*>();
        if (line && line->isVisible()) return true;
      }
      return false;
    });
    return line && line->isVisible() ? line : nullptr;
  };
  for (const auto& c : cases) {
    overlay.showPlayer();
    ASSERT_TRUE(waitUntil([&] { return footer->overlayWrapper()->fullyShown(); })) << c.name;
    auto* player = app.findChild<AudioPlayerView*>();
    ASSERT_NE(player, nullptr);
    if (c.way == Way::queueArtist || c.way == Way::lyricsQueueArtist) {
      QWidget* queue = player;
      if (c.way == Way::queueArtist) {
        if (!player->upNextController().isExpanded()) player->upNextController().toggle();
        ASSERT_TRUE(waitUntil([&] { return player->upNextController().isExpanded(); }));
      } else {
        // The lyrics page goes over the player; on a wide window its queue panel opens from
        // its header.
        app.resize(1280, 720);
        QTest::mouseClick(player->lyricsButton(), Qt::LeftButton);
        FullscreenLyricsView* lyrics = nullptr;
        ASSERT_TRUE(waitUntil([&] {
          lyrics = router.rootNavigator()->top()->findChild<FullscreenLyricsView*>();
          return lyrics && lyrics->isVisible() && lyrics->wide();
        }));
        QTest::mouseClick(lyrics->upNextButton(), Qt::LeftButton);
        ASSERT_TRUE(lyrics->sidePanelOpen());
        queue = lyrics->upNextSidePanel();
      }
      InlineMetadataText* line = queueLink(queue);
      ASSERT_NE(line, nullptr) << c.name;
      ASSERT_EQ(line->plainText(), "Artist One");
      ASSERT_TRUE(line->segments().front().isLink());
      QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(3, line->height() / 2));
    } else {
      QTest::mouseClick(player->optionsButton(), Qt::LeftButton);
      SongCardWidget* row = nullptr;
      ASSERT_TRUE(waitUntil([&] {
        ModalRoute* route = ModalRoute::topmostOver(&app);
        row = route ? route->content()->findChild<SongCardWidget*>("sheetTrackRow") : nullptr;
        return row && row->isVisible();
      }));
      if (c.way == Way::songInfo) {
        QTest::mouseClick(row->infoButton(), Qt::LeftButton);
      } else {
        InlineMetadataText* line = row->artistLinks();
        ASSERT_TRUE(line && line->segments().front().isLink()) << c.name;
        QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(3, line->height() / 2));
      }
    }
    EXPECT_TRUE(waitUntil([&] {
      return !footer->overlayWrapper()->playerActive() && router.current().name == c.page;
    })) << c.name
        << ": " << router.current().name.toStdString();
    EXPECT_FALSE(overlay.state()) << c.name;
    EXPECT_EQ(router.rootNavigator()->count(), 1) << c.name << ": nothing stays over the shell";
    EXPECT_EQ(ModalRoute::topmostOver(&app), nullptr) << c.name << ": no sheet stays open";
    router.pop();
    app.resize(700, 720);
  }
}

// The full player's heart follows the library whatever changed it, while the track plays on:
// the L key, and the library's own like, which the track's options make.
TEST_F(RootAppTest, TheFullPlayersHeartFollowsALikeMadeElsewhere) {
  const bridge::Track track =
      db::testing::makeTrack(QStringLiteral("p::heart"), QStringLiteral("Road Song"));
  MyApp& app = startPlaying(track);
  StateProviders& providers = *app.providers();
  player::CorvaneMusicPlayer& music = providers.corvanePlayerCubit().musicPlayer();
  ASSERT_TRUE(waitUntil([&] { return music.engine().playing(); }));
  providers.playerOverlayCubit().showPlayer();
  GlobalFooter* footer = GlobalFooter::current();
  ASSERT_NE(footer, nullptr);
  ASSERT_TRUE(waitUntil([&] { return footer->overlayWrapper()->fullyShown(); }));
  auto* player = app.findChild<AudioPlayerView*>();
  ASSERT_NE(player, nullptr);
  LikeBtnWidget* heart = player->likeButton();
  ASSERT_TRUE(waitUntil([&] { return heart->isVisible(); }));
  EXPECT_FALSE(heart->isLiked());
  player->setFocus();
  LibraryItemsCubit& library = providers.libraryItemsCubit();
  const struct {
    const char* way;
    std::function<void(bool liked)> set;
  } ways[] = {
      {"the L key", [&](bool) { QTest::keyClick(&app, Qt::Key_L); }},
      {"the library", [&](bool liked) { testing::await(library.setTrackLiked(track, liked)); }},
  };
  for (const auto& w : ways) {
    for (const bool liked : {true, false}) {
      w.set(liked);
      EXPECT_TRUE(waitUntil([&] { return heart->isLiked() == liked; }))
          << w.way << (liked ? ": liked" : ": unliked");
      EXPECT_EQ(testing::await(library.isTrackLiked(track)), liked) << w.way;
    }
  }
  EXPECT_TRUE(music.engine().playing()) << "the track played on";
  testing::await(music.stop());
}

// A title longer than its room ends, inside its box, in the ellipsis: in the full player, its
// queue beside it and the mini player, as the shell shows them.
TEST_F(RootAppTest, LongTitlesEndInAnEllipsisInThePlayerItsQueueAndTheMiniPlayer) {
  MyApp& app = startPlaying(db::testing::makeTrack(
      QStringLiteral("p::long"),
      QStringLiteral("The Lighthouse Keeper's Daughter and the Long Winter by the Northern Sea")));
  StateProviders& providers = *app.providers();
  player::CorvaneMusicPlayer& music = providers.corvanePlayerCubit().musicPlayer();
  ASSERT_TRUE(waitUntil([&] { return music.engine().playing(); }));
  testing::await(music.pause());
  GlobalFooter* footer = GlobalFooter::current();
  ASSERT_NE(footer, nullptr);
  auto& overlay = providers.playerOverlayCubit();
  // The window at that width, the full player open or not.
  const auto showAt = [&](int width, bool playerOpen) {
    app.resize(width, 720);
    if (playerOpen) {
      overlay.showPlayer();
      return waitUntil([&] { return footer->overlayWrapper()->fullyShown(); });
    }
    overlay.hidePlayer();
    return waitUntil([&] { return !footer->overlayWrapper()->playerActive(); });
  };
  const struct {
    const char* where;
    int width;
    bool playerOpen;
    std::function<QWidget*()> title;
  } cases[] = {
      {"the full player", 1280, true,
       [&]() -> QWidget* { return app.findChild<AudioPlayerView*>()->titleLabel(); }},
      {"the queue beside it", 1280, true,
       [&]() -> QWidget* {
         for (auto* row : app.findChildren<UpNextQueueItem*>()) {
           auto* title = row->findChild<ElidedText*>(QStringLiteral("upNextRowTitle"));
           if (title && title->isVisible()) return title;
         }
         return nullptr;
       }},
      {"the mini player", 700, false,
       [&]() -> QWidget* { return app.findChild<ElidedText*>(QStringLiteral("miniPlayerTitle")); }},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(showAt(c.width, c.playerOpen)) << c.where;
    QWidget* title = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (title = c.title()) && title->isVisible(); })) << c.where;
    EXPECT_TRUE(testing::paintsAnEllipsisAtItsEnd(testing::paintedArea(title), title->font()))
        << c.where;
  }
  testing::await(music.stop());
}

// In reorder mode the library takes a back request, by the mouse's back button or the back
// key, to leave the mode and stays on show; out of it, back goes home as on any branch.
TEST_F(RootAppTest, TheLibraryInReorderModeTakesABackRequestToLeaveTheMode) {
  MyApp& app = start();
  testing::await(app.providers()->libraryItemsCubit().createPlaylist(QStringLiteral("Road")));
  auto& router = AppRouter::globalRouter();
  router.go(QStringLiteral("/Library"));
  LibraryScreen* library = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    library = router.branchNavigator(1)->findChild<LibraryScreen*>();
    return library && library->isVisible() && library->shownTitles().contains("Road");
  }));
  enum class Input { mouseBack, backKey };
  const auto send = [](Input input, QWidget* target) {
    if (input == Input::mouseBack) {
      QTest::mouseClick(target, Qt::BackButton, {}, QPoint(4, 4));
    } else {
      QTest::keyClick(target, Qt::Key_Back);
    }
  };
  for (Input input : {Input::mouseBack, Input::backKey}) {
    library->enterReorder();
    ASSERT_TRUE(waitUntil([&] { return library->reorderList() != nullptr; }));
    send(input, library->reorderList());
    EXPECT_FALSE(library->isReordering()) << int(input);
    EXPECT_EQ(router.shell()->currentIndex(), 1) << int(input);
    EXPECT_EQ(router.current().name, "Library") << int(input);
  }
  send(Input::mouseBack, library);
  EXPECT_TRUE(waitUntil([&] { return router.shell()->currentIndex() == 0; }));
}

}  // namespace
}  // namespace corvane::app
