/*
 * Drives the content import from an importer plug-in's URL or an M3U file through matching and
 * review to a saved playlist, first on the cubit alone and then through the two import pages. The
 * fixture runs real plug-ins, but matching goes through a replaceable search function that answers
 * from a table keyed by title, so a test decides which entries match by filling the table first. A
 * future in the fixture can hold those searches back, which makes the states in between
 * observable. Plug-ins have to be installed before the plug-in state holder is started, because
 * installing is what initializes the service. Results are read back through the playlist DAO, so a
 * passing save has reached the database.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include "app/blocs/library/library_items_cubit.h"
#include "app/bridge/native_lib.h"
#include "app/core/services/snackbar_service.h"
#include "app/core/theme/progress_spinner.h"
#include "app/plugins/blocs/import/content_import_cubit.h"
#include "app/plugins/blocs/plugin_bloc.h"
#include "app/routes/app_router.h"
#include "app/screens/library/import_media_from_platforms_view.h"
#include "app/screens/library/import_process_screen.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/elided_text.h"
#include "app/screens/widgets/modal_route.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/services/db/db_provider.h"
#include "app/services/m3u_processor.h"
#include "app/services/plugin/plugin_service.h"
#include "app/services/plugin_bootstrap_service.h"
#include "tests/app/library/library_test_support.h"
#include "tests/app_support/painted_pixels.h"
#include "tests/support/cvx_builder.h"
#include "tests/support/special_files.h"

namespace corvane::app::library::testing {
namespace {

using Phase = ImportPhase;
using Status = TrackResolutionStatus;

// The title is what counts here: the fixture's search looks its candidates up by it, so an item
// whose title is missing from the table ends up unmatched.
bridge::ImportTrackItem item(const QString& title, QStringList artists = {}) {
  return bridge::ImportTrackItem(title, bridge::SharedList<QString>(std::move(artists)),
                                 std::nullopt, std::nullopt, std::nullopt, false, std::nullopt,
                                 std::nullopt);
}

// Leaving out the thumbnail matters to saving: without one, an existing playlist keeps the artwork
// it had.
bridge::ImportCollectionSummary summary(const QString& title,
                                        std::optional<QString> thumbnail = std::nullopt) {
  return bridge::ImportCollectionSummary(title, bridge::ImportCollectionType::playlist,
                                         std::nullopt, std::nullopt, thumbnail, std::nullopt);
}

// The real native library and plug-in service with the test importer (and, when asked, the
// test resolver) installed; matching answers from a table of titles.
class ContentImportTest : public LibraryFixture {
 protected:
  // The function-local static makes the native library start once per process, with the first test
  // of this fixture, while the service and the cubit are made anew for each test. The support
  // folder is set before the service exists, so the later initialization finds it in place.
  void SetUp() override {
    LibraryFixture::SetUp();
    static bool started = false;
    if (!started) {
      app::testing::startNativeLibrary();
      started = true;
    }
    db::DBProvider::appSuppDir = db::testing::folderOf(dir);
    service = std::make_unique<plugins::PluginService>();
    cubit = std::make_unique<ContentImportCubit>(*service, search(), playlistDao());
  }
  // Tears down against the order of SetUp: the cubit was built on the service and goes first. The
  // event loop then gets a turn while the support folder and the base fixture are still there, so
  // work left over from the test does not run into cleared state.
  void TearDown() override {
    cubit.reset();
    service.reset();
    runEventsFor(20);
    db::DBProvider::appSuppDir.clear();
    LibraryFixture::TearDown();
  }
  // Packs a plug-in file and installs it, initializing the service on the first call. A test that
  // installs nothing therefore keeps an uninitialized service, which the resolver discovery test
  // relies on.
  void install(const std::string& id, const std::string& type, const std::string& wasm) {
    if (!service->hasManager()) await(service->initialize());
    const auto package = dir.path() / "packages" / (id + ".cvx");
    std::filesystem::create_directories(package.parent_path());
    // The id is pasted into the JSON unescaped, so it must not contain quotes or backslashes. The
    // name follows from it: "importer" becomes "Plug-in importer", the text the sources page is
    // later expected to list.
    const std::string manifest = R"({"manifest_version": 1, "id": ")" + id +
                                 R"(", "name": "Plug-in )" + id +
                                 R"(", "version": "1", "type": ")" + type +
                                 R"(", "description": "For tests", "publisher": {"name": "t"}})";
    app::testing::packTestPlugin(package, manifest, wasm);
    await(service->installPlugin(QString::fromStdString(package.string()), true,
                                 QStringLiteral("US")));
  }
  void installImporterAndResolver() {
    install("importer", "content-importer", "plugin-content-importer");
    install("resolver", "content-resolver", "plugin-content-resolver");
  }
  // Returns a coroutine lambda. Its parameters are taken by value so that they survive a
  // suspension, but the captured fixture pointer lives in the function object, which must
  // therefore outlive a search that is still waiting. The table is read through that pointer when
  // a search runs, so tests can fill it after the cubit was built.
  ContentImportCubit::CandidateSearch search() {
    return
        [this](QStringList ids, bridge::ImportTrackItem it) -> QCoro::Task<QList<bridge::Track>> {
          // Replaced, not appended: after two entries searched with one resolver this holds
          // {"resolver"} once. It is set ahead of the wait, so a held search has already recorded
          // its ids.
          searchedWith = ids;
          // A held search answers once the test lets it.
          const std::optional<plugins::SharedFuture<void>> wait = held;
          if (wait) co_await wait->get();
          // A title without a row yields an empty list, which the cubit counts as a failed match
          // rather than an error of the import.
          co_return candidates.value(it.title());
        };
  }
  // Reads the ids from the database in playlist order, past the cubit's own state.
  QStringList storedIds(const QString& name) {
    return ids(await(playlistDao().loadPlaylist(name)).tracks());
  }

  std::unique_ptr<plugins::PluginService> service;
  std::unique_ptr<ContentImportCubit> cubit;
  QMap<QString, QList<bridge::Track>> candidates;
  QStringList searchedWith;
  // Empty by default, so searches answer at once. Set it before the import starts; a search that
  // has already passed the check is not held any more.
  std::optional<plugins::SharedFuture<void>> held;
};

// The app's router, built but not shown: where the import pages' navigation arrives. Notes each
// page the library branch takes on above its own ("name?pluginId") and each page it gives back.
struct LibraryBranchWatch {
  // Initialized before the constructor body runs, which needs the built view for its branch
  // navigator.
  std::unique_ptr<QWidget> view{AppRouter::globalRouter().build(AppRouter::globalRouterKey())};
  QStringList went;
  int wentBack = 0;

  LibraryBranchWatch() {
    Navigator* branch = AppRouter::globalRouter().branchNavigator(1);
    // The lambda keeps the previous page count in its own mutable capture and compares it on every
    // change: 1 to 2 is a page taken on, 2 to 1 a page given back, and an unchanged count is
    // neither. Several pages popped in one change count as one step back. It captures this, so the
    // watch must stay at the address where it was made; using the view as context ends the
    // connection with it.
    QObject::connect(branch, &Navigator::changed, view.get(),
                     [this, branch, depth = branch->count()]() mutable {
                       const int now = branch->count();
                       // The second condition leaves out the branch's own first page, so growing
                       // from 0 to 1 is not noted.
                       if (now > depth && now > 1) {
                         const RouteMatch& top = branch->routes().last();
                         went << top.name + "?" + top.query("pluginId");
                       } else if (now < depth) {
                         ++wentBack;
                       }
                       depth = now;
                     });
  }
};

// The importer delivers two entries, "Bare" and "Full". The table has a row for the second alone,
// so one run covers a failed match and a match with a choice of two candidates.
TEST_F(ContentImportTest, AUrlImportIsMatchedReviewedAndSaved) {
  installImporterAndResolver();
  candidates["Full"] = {song("r::1", "Full"), song("r::2", "Full (Live)")};
  const QString url = "https://import.test/list";
  await(cubit->checkUrl("importer", url));
  const auto& s = cubit->state();
  ASSERT_EQ(s.phase, Phase::review) << s.error.value_or("").toStdString();
  EXPECT_EQ(searchedWith, QStringList{"resolver"});
  ASSERT_TRUE(s.collectionInfo);
  EXPECT_EQ(s.collectionInfo->title(), url);
  ASSERT_EQ(s.tracks.size(), 2);
  EXPECT_EQ(s.tracks[0].item.title(), "Bare");
  EXPECT_EQ(s.tracks[0].status, Status::failed);
  EXPECT_EQ(s.tracks[1].status, Status::resolved);
  // With several candidates the first one is taken until the user picks another.
  EXPECT_EQ(s.tracks[1].resolvedTrack->id(), "r::1");
  EXPECT_EQ(s.resolvedCount, 1);
  EXPECT_EQ(s.failedCount, 1);

  struct Pick {
    int entry;
    int candidate;
    int resolved;
    int failed;
    std::optional<QString> effective;
  };
  // The steps build on each other. Picking -1 skips the entry, which moves it from resolved to
  // failed (0 and 2). Picking 1 takes the second candidate (1 and 1). 7 lies beyond the two
  // candidates and falls back to the first, r::1. The last step goes back to r::2, so that the
  // save below must store a pick that differs from the default.
  for (const auto& p : std::vector<Pick>{{1, -1, 0, 2, std::nullopt},
                                         {1, 1, 1, 1, QStringLiteral("r::2")},
                                         {1, 7, 1, 1, QStringLiteral("r::1")},
                                         {1, 1, 1, 1, QStringLiteral("r::2")}}) {
    cubit->pickCandidate(p.entry, p.candidate);
    EXPECT_EQ(cubit->state().resolvedCount, p.resolved);
    EXPECT_EQ(cubit->state().failedCount, p.failed);
    const auto effective = cubit->state().tracks[1].effectiveTrack();
    EXPECT_EQ(effective ? std::optional<QString>(effective->id()) : std::nullopt, p.effective);
  }
  const auto before = cubit->state();
  // Entry 5 does not exist in a list of two. Comparing the whole state shows that the pick is
  // ignored entirely, not merely that the counts stay.
  cubit->pickCandidate(5, 0);
  EXPECT_EQ(cubit->state(), before);

  await(cubit->saveToLibrary());
  EXPECT_EQ(cubit->state().phase, Phase::done);
  EXPECT_EQ(cubit->state().resolvedCount, 1);
  // The playlist takes the collection's title, here the URL itself, and leaves out the entry
  // without a match.
  EXPECT_EQ(storedIds(url), QStringList{"r::2"});
  EXPECT_EQ(await(playlistDao().getPlaylistByName(url))->thumbnail->url, "cover.jpg");
}

TEST_F(ContentImportTest, ARefusedUrlEndsInAnErrorThatRetryResets) {
  install("importer", "content-importer", "plugin-content-importer");
  await(cubit->checkUrl("importer", "https://elsewhere.test/x"));
  EXPECT_EQ(cubit->state().phase, Phase::error);
  EXPECT_EQ(cubit->state().error, "This plugin cannot handle the provided URL.");
  // A refusal is an answer, not a failed step, so there is nothing to repeat and retry returns to
  // the blank state. Compare the step failure further down, where retry runs the step again.
  await(cubit->retry());
  EXPECT_EQ(cubit->state(), ContentImportState{});
}

// With no resolver nothing is searched, and entries stay pending instead of failed. Both counts
// are then 0, so resolved plus failed need not add up to the number of entries.
TEST_F(ContentImportTest, WithoutResolversTheEntriesWaitUnmatchedForReview) {
  install("importer", "content-importer", "plugin-content-importer");
  await(cubit->checkUrl("importer", "https://import.test/list"));
  ASSERT_EQ(cubit->state().phase, Phase::review);
  for (const auto& entry : cubit->state().tracks) {
    EXPECT_EQ(entry.status, Status::pending);
    EXPECT_FALSE(entry.effectiveTrack());
  }
  EXPECT_EQ(cubit->state().resolvedCount, 0);
  EXPECT_EQ(cubit->state().failedCount, 0);
  EXPECT_TRUE(searchedWith.isEmpty());
}

TEST_F(ContentImportTest, AStepFailureNamesTheStepAndRetryRepeatsOnlyIt) {
  install("importer", "content-importer", "plugin-content-importer");
  // Unloaded meanwhile: the collection step fails, and so does its retry.
  await(cubit->checkUrl("nobody", "https://import.test/list"));
  EXPECT_EQ(cubit->state().phase, Phase::error);
  EXPECT_TRUE(cubit->state().error->startsWith("Failed to check URL: "))
      << cubit->state().error->toStdString();
  await(cubit->retry());
  EXPECT_EQ(cubit->state().phase, Phase::error);
  // The id that survives tells a repeated step from a reset: a reset would have produced the
  // error-free default state without a plug-in id.
  EXPECT_EQ(cubit->state().pluginId, "nobody");
  cubit->reset();
  EXPECT_EQ(cubit->state(), ContentImportState{});
}

// Covers merging by name. "  road trip " is trimmed and compared without regard to case, so it
// lands in "Road Trip", and r::1, which is already there, is not stored a second time.
TEST_F(ContentImportTest, AnM3UImportSavesIntoAnExistingPlaylistOnce) {
  installImporterAndResolver();
  candidates["One"] = {song("r::1", "One")};
  candidates["Two"] = {song("r::2", "Two")};
  auto dao = playlistDao();
  const qint64 existing = await(dao.ensurePlaylist("Road Trip"));
  await(dao.addTrackToPlaylist(existing, song("r::1", "One")));
  // "Three" has no row in the table and becomes the one failure; the other two match.
  await(cubit->loadFromM3U({item("One"), item("Two"), item("Three")}, summary("  road trip ")));
  ASSERT_EQ(cubit->state().phase, Phase::review);
  EXPECT_EQ(cubit->state().pluginId, std::nullopt);
  EXPECT_EQ(cubit->state().resolvedCount, 2);
  EXPECT_EQ(cubit->state().failedCount, 1);
  await(cubit->saveToLibrary());
  // The count is that of matched entries, not of newly added ones: it stays 2 although one of the
  // two was in the playlist before.
  EXPECT_EQ(cubit->state().resolvedCount, 2);
  EXPECT_EQ(storedIds("Road Trip"), QStringList({"r::1", "r::2"}));
  // No thumbnail: the artwork stays as it was.
  EXPECT_FALSE(await(dao.getPlaylistByName("Road Trip"))->thumbnail.has_value());

  // A title of blanks is empty once trimmed, and the playlist gets the fallback name.
  await(cubit->loadFromM3U({item("Two")}, summary("   ")));
  await(cubit->saveToLibrary());
  EXPECT_EQ(storedIds("Imported Playlist"), QStringList{"r::2"});
}

// A list named like a hidden device playlist would merge into it: remote tracks would join the
// local music, whose delete removes files. It is saved under a name of its own, shown before.
TEST_F(ContentImportTest, AListNamedLikeAHiddenPlaylistIsSavedUnderANameOfItsOwn) {
  installImporterAndResolver();
  candidates["One"] = {song("r::1", "One")};
  auto dao = playlistDao();
  // The hidden playlist exists beforehand with one local track, so a merge would show up as a
  // second id in it.
  const qint64 local = await(dao.ensurePlaylist(db::PlaylistDAO::localMusic));
  await(dao.addTrackToPlaylist(local, song("local::1", "Mine")));

  // From a file's name tag, the way the program reads it.
  auto host = hostWindow(720, 700);
  const auto file = dir.path() / "hidden.m3u";
  {
    QFile out(QString::fromStdString(file.string()));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("#EXTM3U\n#PLAYLIST:_local_music\n#EXTINF:10,A - One\nhttp://x/1\n");
  }
  ImportMediaFromPlatformsView::Hooks hooks;
  // The hook takes the place of the file dialog, so the rest of the path, from reading the file to
  // the cubit, is the real one.
  hooks.pickM3UFile = [&](QWidget*) { return QString::fromStdString(file.string()); };
  ImportMediaFromPlatformsView view(*cubit, hooks, host.get());
  await(view.importM3UFile());
  ASSERT_TRUE(waitUntil([&] { return cubit->state().phase == Phase::review; }));
  EXPECT_EQ(cubit->state().collectionInfo->title(), "_local_music (imported)");
  await(cubit->saveToLibrary());
  EXPECT_EQ(storedIds("_local_music (imported)"), QStringList{"r::1"});
  EXPECT_EQ(storedIds(db::PlaylistDAO::localMusic), QStringList{"local::1"});

  for (const char* name : {" _DOWNLOADS ", "Recently_Played"}) {
    await(cubit->loadFromM3U({item("One")}, summary(name)));
    // The reserved names are recognized after trimming and in any of these spellings, but the
    // user's spelling is kept: " _DOWNLOADS " is saved as "_DOWNLOADS (imported)".
    const QString expected = QString(name).trimmed() + " (imported)";
    EXPECT_EQ(cubit->state().collectionInfo->title(), expected);
    await(cubit->saveToLibrary());
    EXPECT_EQ(storedIds(expected), QStringList{"r::1"}) << name;
  }
  // Saving under the new name must not have created the hidden playlist as a side effect.
  EXPECT_FALSE(await(dao.getPlaylistByName(db::PlaylistDAO::downloads)));
}

TEST_F(ContentImportTest, EntriesStillQueuedWhenTheHolderGoesAreDroppedSafely) {
  installImporterAndResolver();
  // Every search waits until released, so only the first few entries start and the rest queue.
  auto release = plugins::SharedFuture<void>::pending();
  int started = 0;
  // Replaces the fixture's cubit by one whose search counts its starts and then blocks. The search
  // refers to locals of this test, and the cubit is destroyed below while they are still alive.
  cubit = std::make_unique<ContentImportCubit>(
      *service,
      [&](QStringList, bridge::ImportTrackItem it) -> QCoro::Task<QList<bridge::Track>> {
        ++started;
        co_await release.get();
        co_return QList<bridge::Track>{song("r::" + it.title(), it.title())};
      },
      playlistDao());
  QList<bridge::ImportTrackItem> items;
  // Three more than may run at once, so exactly three entries are left waiting for a permit.
  for (int i = 0; i < ContentImportCubit::parallelMatches + 3; ++i)
    items << item(QString::number(i));
  // Started without awaiting it: the load cannot finish before the release further down, so
  // awaiting here would hang.
  auto loading = plugins::SharedFuture<void>::start(cubit->loadFromM3U(items, summary("Queue")));
  ASSERT_TRUE(waitUntil([&] { return started == ContentImportCubit::parallelMatches; }));
  // The cubit has to go before the release. The other way round, the finished searches would free
  // their permits and the queued entries would start quite properly.
  cubit.reset();
  release.complete();
  // The load itself must still come to an end, although its holder is gone and three of its
  // entries were dropped.
  ASSERT_TRUE(waitUntil([&] { return loading.isDone(); }));
  EXPECT_EQ(started, ContentImportCubit::parallelMatches)
      << "no queued entry ran for a gone holder";
}

TEST_F(ContentImportTest, ResolverDiscoveryFailsBeforeThePluginSystemStarts) {
  // Nothing was installed, so the service has no manager and the first thing an M3U load needs,
  // the list of resolvers, fails.
  await(cubit->loadFromM3U({item("One")}, summary("List")));
  EXPECT_EQ(cubit->state().phase, Phase::error);
  EXPECT_EQ(cubit->state().error,
            "Failed to fetch tracks: resolver discovery failed: "
            "PluginService not initialized. Call initialize() first.");
  await(cubit->retry());
  EXPECT_EQ(cubit->state(), ContentImportState{});

  // Nothing to save without collection info: no state change.
  int changes = 0;
  // Connected after the retry, so the counter sees the save alone.
  QObject::connect(cubit.get(), &StateHolderBase::stateChanged, [&] { ++changes; });
  await(cubit->saveToLibrary());
  EXPECT_EQ(changes, 0);
}

TEST(ImportErrorTextTest, FixedErrorsAreShownInTheUsersLanguage) {
  app();
  const auto& texts = l10n::lookupAppLocalizations(l10n::AppLocale{QStringLiteral("en"), {}});
  // A known prefix is translated and the text behind it is handed on as an argument, so the detail
  // is kept: "Failed to save playlist: disk" passes "disk". The last case has no known form and
  // comes through unchanged.
  const std::vector<std::pair<QString, QString>> cases = {
      {"This plugin cannot handle the provided URL.", texts.importErrorCannotHandleUrl()},
      {"Unexpected response when fetching tracks.", texts.importErrorUnexpectedResponse()},
      {"Failed to fetch tracks: resolver discovery failed: x",
       texts.importErrorFailedToFetchTracks("resolver discovery failed: x")},
      {"Failed to save playlist: disk", texts.importErrorFailedToSave("disk")},
      {"Timed out fetching tracks.", "Timed out fetching tracks."},
  };
  for (const auto& [error, shown] : cases) {
    EXPECT_EQ(ImportProcessScreen::localizedImportError(texts, error), shown)
        << error.toStdString();
  }
  EXPECT_EQ(texts.importErrorFailedToFetchTracks("resolver discovery failed: x"),
            "Failed to fetch tracks: resolver discovery failed: x");
}

TEST_F(ContentImportTest, TheReviewScreenDrivesAUrlImport) {
  installImporterAndResolver();
  candidates["Full"] = {song("r::1", "Full"), song("r::2", "Full (Live)")};
  auto host = hostWindow(720, 900);
  ImportProcessScreen screen(*cubit, "importer", host.get());
  screen.resize(host->size());
  screen.show();
  bool closed = false;
  screen.setOnClose([&] { closed = true; });
  EXPECT_EQ(screen.view(), ImportProcessScreen::View::urlInput);
  EXPECT_EQ(screen.titleText(), "Import");
  screen.urlField()->setText("   ");
  // Blanks do not count as a URL, so the cubit is not asked at all and stays idle.
  screen.submitUrl();
  EXPECT_EQ(cubit->state().phase, Phase::idle);

  // The loading view turns a spinner beside its message.
  int loadingSpinners = -1;
  QString loadingMessage;
  bool loadingFadesIn = false;
  QObject::connect(cubit.get(), &StateHolderBase::stateChanged, &screen, [&] {
    // -1 means that nothing was recorded yet, so the first change that finds the loading view is
    // measured and later ones are skipped. Without this guard a later state of the same view could
    // overwrite the values, when its fade might be over.
    if (screen.view() != ImportProcessScreen::View::loading || loadingSpinners >= 0) return;
    loadingSpinners = 0;
    // The widgets of the view that went were hidden; the new view's are shown with its layout
    // once this event is done.
    for (auto* spinner : screen.findChildren<ProgressSpinner*>()) {
      // Qt sets this attribute once a widget was explicitly shown or hidden. A spinner without it
      // belongs to the new view and adds 1, one with it adds 0.
      loadingSpinners += !spinner->testAttribute(Qt::WA_WState_ExplicitShowHide);
    }
    loadingMessage = screen.messageText();
    loadingFadesIn = screen.isCrossFading();
  });
  screen.urlField()->setText("  https://import.test/list  ");
  screen.submitUrl();
  ASSERT_TRUE(waitUntil([&] { return screen.view() == ImportProcessScreen::View::review; }));
  EXPECT_EQ(loadingSpinners, 1);
  EXPECT_EQ(loadingMessage, "Checking URL...");
  EXPECT_TRUE(loadingFadesIn) << "the URL input fades out over the loading view";
  // The trimmed URL goes to the cubit, while the field keeps what was typed, blanks included; the
  // check after the reset below finds it unchanged.
  EXPECT_EQ(cubit->state().url, "https://import.test/list");
  EXPECT_EQ(screen.titleText(), "https://import.test/list");
  EXPECT_EQ(screen.saveLabel(), "Save 1 Tracks");
  screen.toggleExpanded(1);
  EXPECT_TRUE(screen.isExpanded(1));
  drainEvents();
  grabTo(*host, "import_review");
  // New details of the same view change it in place; only another view cross-fades in.
  ASSERT_TRUE(waitUntil([&] { return !screen.isCrossFading(); }));
  // Skips the single matched entry, which leaves nothing to save: the button's count drops to 0
  // and saving is off until candidate 0 is picked again.
  cubit->pickCandidate(1, -1);
  EXPECT_FALSE(screen.isCrossFading());
  drainEvents();
  EXPECT_FALSE(screen.canSave());
  EXPECT_EQ(screen.saveLabel(), "Save 0 Tracks");
  cubit->pickCandidate(1, 0);
  await(cubit->saveToLibrary());
  drainEvents();
  EXPECT_EQ(screen.view(), ImportProcessScreen::View::done);
  EXPECT_EQ(screen.messageText(), "1 tracks saved!");
  ASSERT_TRUE(waitUntil([&] { return !screen.isCrossFading(); }));
  grabTo(*host, "import_done");
  cubit->reset();
  EXPECT_TRUE(screen.isCrossFading()) << "the done view fades out over the URL input";
  EXPECT_TRUE(waitUntil([&] { return !screen.isCrossFading(); }));
  drainEvents();
  EXPECT_EQ(screen.view(), ImportProcessScreen::View::urlInput);
  EXPECT_EQ(screen.urlField()->text(), "  https://import.test/list  ");

  await(cubit->checkUrl("importer", "https://elsewhere.test/x"));
  drainEvents();
  EXPECT_EQ(screen.view(), ImportProcessScreen::View::error);
  EXPECT_EQ(screen.messageText(), "This plugin cannot handle the provided URL.");
  grabTo(*host, "import_error");
  // Going through review, done, reset and error changes views within the page; none of them may
  // call the close hook.
  EXPECT_FALSE(closed);
}

// While the entries are matched, the line above the bar counts them at its start and gives
// the share done at its other end, as painted.
TEST_F(ContentImportTest, TheResolvingLinePutsThePercentageAtItsOtherEnd) {
  installImporterAndResolver();
  // Set before the URL is submitted, so both searches stop at their start and the page stays at 0
  // of 2 for as long as the measuring takes. The table is empty, so after the release both entries
  // fail, which still leads to review.
  held = plugins::SharedFuture<void>::pending();
  auto host = hostWindow(720, 900);
  ImportProcessScreen screen(*cubit, "importer", host.get());
  screen.resize(host->size());
  screen.show();
  screen.urlField()->setText("https://import.test/list");
  screen.submitUrl();
  ASSERT_TRUE(waitUntil([&] { return screen.view() == ImportProcessScreen::View::resolving; }));
  ASSERT_TRUE(waitUntil([&] { return !screen.isCrossFading(); }));
  drainEvents();
  EXPECT_EQ(screen.progressText(), "Resolving tracks: 0 / 2");
  EXPECT_EQ(screen.percentText(), "0%");
  auto* count = screen.findChild<QLabel*>(QStringLiteral("resolvingCount"));
  auto* percent = screen.findChild<QLabel*>(QStringLiteral("resolvingPercent"));
  ASSERT_TRUE(count && percent);
  // One line: the count's ink from the line's start, the percentage's ink ending at its end,
  // with room between them.
  const QRect line = QRect(count->mapTo(&screen, QPoint()), count->size()) |
                     QRect(percent->mapTo(&screen, QPoint()), percent->size());
  const QImage picture = screen.grab(line).toImage();
  const QRect ink = app::testing::inkBox(picture);
  EXPECT_LE(ink.left(), 2);
  EXPECT_GE(ink.right(), line.width() - 3);
  const QFontMetrics metrics(count->font());
  int lit = 0;
  // Scans the gap from 8 pixels behind the count's text to 8 pixels before the percentage's. The
  // text widths come from the font while the columns are those of the picture, so the two must
  // have the same scale.
  for (int x = metrics.horizontalAdvance(screen.progressText()) + 8;
       x < line.width() - metrics.horizontalAdvance(screen.percentText()) - 8; ++x) {
    for (int y = 0; y < picture.height(); ++y) {
      lit += app::testing::colourDistance(picture.pixelColor(x, y),
                                          app::testing::backgroundOf(picture)) > 40;
    }
  }
  EXPECT_EQ(lit, 0) << "nothing between the count and the percentage";
  grabTo(*host, "import_resolving");
  held->complete();
  EXPECT_TRUE(waitUntil([&] { return screen.view() == ImportProcessScreen::View::review; }));
}

// The done view's mark as painted on the page: a cover at hand (a file, read while the view is
// built) shows blurred around the check, whether the import finished before the page opened
// or while it was shown; without a cover the check stands alone on the page's background.
TEST_F(ContentImportTest, TheDoneViewPaintsTheCoverBehindItsCheck) {
  // Opens up the protected emitState, so a finished import can be put on the page directly,
  // without plug-ins or a save.
  class PlacedImport : public ContentImportCubit {
   public:
    using ContentImportCubit::ContentImportCubit;
    void place(ContentImportState state) { emitState(std::move(state)); }
  };
  const QString cover = QString::fromStdString((dir.path() / "cover.png").string());
  QImage blue(64, 64, QImage::Format_RGB32);
  blue.fill(QColor(0, 0, 255));
  ASSERT_TRUE(blue.save(cover));
  struct Case {
    const char* name;
    bool withCover;
    bool doneBeforeOpening;
  };
  for (const Case& c : {Case{"cover, done before", true, true},
                        Case{"cover, done while shown", true, false},
                        Case{"no cover", false, false}}) {
    SCOPED_TRACE(c.name);
    PlacedImport import(*service, search(), playlistDao());
    ContentImportState done;
    done.phase = Phase::done;
    done.collectionInfo =
        summary("Mix", c.withCover ? std::optional<QString>(cover) : std::nullopt);
    done.resolvedCount = 3;
    // Placed before the page exists, the state reaches it through its construction; placed after
    // show, through a change signal. Both ways have to build the same mark.
    if (c.doneBeforeOpening) import.place(done);
    auto host = hostWindow(720, 900);
    ImportProcessScreen screen(import, "", host.get());
    screen.resize(host->size());
    screen.show();
    if (!c.doneBeforeOpening) import.place(done);
    ASSERT_EQ(screen.view(), ImportProcessScreen::View::done);
    ASSERT_TRUE(waitUntil([&] { return !screen.isCrossFading(); }));
    auto* mark = screen.findChild<QWidget*>("importDoneMark");
    ASSERT_NE(mark, nullptr);
    ASSERT_TRUE(waitUntil([&] { return mark->isVisible(); }));
    const QImage page = screen.grab().toImage();
    // Inside the round mark, left of the check's circle.
    const QPoint inside = mark->mapTo(&screen, QPoint(14, 55));
    // One pixel is enough because the cover is a single colour: blurring plain blue leaves blue
    // well ahead of red and green, while without a cover the pixel stays within 8 of the
    // background's blue.
    const QColor shown = page.pixelColor(inside);
    if (c.withCover) {
      EXPECT_GT(shown.blue(), shown.red() + 60) << shown.name().toStdString();
      EXPECT_GT(shown.blue(), shown.green() + 60) << shown.name().toStdString();
    } else {
      EXPECT_LT(std::abs(shown.blue() - AppColors::background.blue()), 8)
          << shown.name().toStdString();
    }
    grabTo(*host, QStringLiteral("import_done_%1").arg(c.withCover ? "cover" : "plain"));
  }
}

TEST(M3UItemsTest, ParsedEntriesBecomeImportItems) {
  app();
  const QString text =
      "#EXTM3U\n#EXTINF:215.5,Singer - Song One\nhttp://x/1.mp3\n"
      "#EXTINF:-1,No Artist Title\nhttp://x/2.mp3\n"
      "#EXTINF:1e30,Huge\nhttp://x/3.mp3\n#EXTINF:inf,Endless\nhttp://x/4.mp3\n";
  const auto items = ImportMediaFromPlatformsView::itemsFromParsedM3U(parseM3UToJson(text));
  // Entries with an unusable duration are kept; all four come through and merely lose the length.
  ASSERT_EQ(items.size(), 4);
  EXPECT_EQ(items[0].title(), "Song One");
  EXPECT_EQ(items[0].artists().get(), QList<QString>{"Singer"});
  // Seconds become milliseconds with the fraction kept: 215.5 gives 215500.
  EXPECT_EQ(items[0].durationMs(), std::optional<quint64>(215500));
  EXPECT_EQ(items[0].url(), "http://x/1.mp3");
  EXPECT_EQ(items[1].artists().get(), QList<QString>{"Unknown Artist"});
  // -1 says unknown; values no millisecond count can hold are unknown too.
  for (int i : {1, 2, 3}) EXPECT_EQ(items[i].durationMs(), std::nullopt) << i;

  QVariantMap parsed;
  // Of these three values one survives. The first has an empty title, the second is not a map, and
  // the third shows that an empty artist gives an empty list, not a list holding an empty name.
  parsed["mediaItems"] = QVariantList{QVariantMap{{"title", ""}}, QVariant(3),
                                      QVariantMap{{"title", "T"}, {"artist", ""}}};
  const auto few = ImportMediaFromPlatformsView::itemsFromParsedM3U(parsed);
  ASSERT_EQ(few.size(), 1);
  EXPECT_TRUE(few[0].artists().get().isEmpty());
  EXPECT_EQ(few[0].durationMs(), std::nullopt);
}

TEST_F(ContentImportTest, TheSourcesPageStartsImports) {
  auto host = hostWindow(720, 700);
  LibraryBranchWatch router;
  QStringList& went = router.went;
  // Empty stands for a cancelled file dialog. The hook returns the current value at each call, so
  // the test changes the outcome by assigning to it.
  std::optional<QString> picked;
  ImportMediaFromPlatformsView::Hooks hooks;
  hooks.pickM3UFile = [&](QWidget*) { return picked; };
  ImportMediaFromPlatformsView view(*cubit, hooks, host.get());
  view.resize(host->size());
  view.show();
  EXPECT_TRUE(view.showsNoPluginsText());
  view.setImporters({{"importer", "Plug-in importer", "For tests"}});
  EXPECT_FALSE(view.showsNoPluginsText());
  drainEvents();
  grabTo(*host, "import_sources");
  view.openImporter(view.importers().front());
  EXPECT_EQ(went, QStringList{"ImportProcess?importer"});

  // A cancelled picker does nothing; a named file goes straight to the import.
  await(view.importM3UFile());
  EXPECT_EQ(went.size(), 1);
  const auto file = dir.path() / "list.m3u";
  // Opening with WriteOnly truncates the file, so the same path serves for each content in turn. A
  // failed ASSERT leaves this lambda, not the test.
  auto write = [&](const QByteArray& text) {
    QFile out(QString::fromStdString(file.string()));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text);
  };
  write("#EXTM3U\n#PLAYLIST:Road Trip\n#EXTINF:10,A - One\nhttp://x/1\n");
  picked = QString::fromStdString(file.string());
  await(view.importM3UFile());
  EXPECT_EQ(went.last(), "ImportProcess?");
  // No plug-in is installed here, so the matching that follows cannot succeed. The collection info
  // is set ahead of it, and that is what these checks look at.
  ASSERT_TRUE(cubit->state().collectionInfo);
  EXPECT_EQ(cubit->state().collectionInfo->title(), "Road Trip");

  // Without a name tag the page asks for one.
  write("#EXTM3U\n#EXTINF:10,A - Two\nhttp://x/2\n");
  bool finished = false;
  // The import waits for the name dialog, so awaiting it directly would block the test before it
  // could type. Wrapped in a coroutine it runs up to the dialog and returns, and the flag tells
  // when the rest is through.
  auto run = [&]() -> QCoro::Task<> {
    auto importing = view.importM3UFile();
    co_await importing;
    finished = true;
  };
  auto running = run();
  auto* route = ModalRoute::topmostOver(&view);
  ASSERT_NE(route, nullptr);
  auto* field = route->findChild<QLineEdit*>();
  ASSERT_NE(field, nullptr);
  field->setText("   ");
  Q_EMIT field->returnPressed();
  // A name of blanks is not accepted and the dialog stays open for another try; " Mine " is then
  // taken without its blanks.
  EXPECT_FALSE(route->isClosing());
  field->setText(" Mine ");
  Q_EMIT field->returnPressed();
  ASSERT_TRUE(waitUntil([&] { return finished; }));
  EXPECT_EQ(cubit->state().collectionInfo->title(), "Mine");

  // An invalid file starts nothing.
  write("not a playlist");
  // Forgets the earlier navigation, so the check below concerns the invalid file alone.
  went.clear();
  await(view.importM3UFile());
  EXPECT_TRUE(went.isEmpty());
}

TEST_F(ContentImportTest, BothImportPagesHaveABackButtonThatLeavesThem) {
  auto host = hostWindow(720, 700);
  LibraryBranchWatch router;
  // The sources page leaves by going back in the library branch, so the branch needs a page above
  // its first one. The review page leaves through its close hook instead.
  AppRouter::globalRouter().go(QStringLiteral("/Library/ImportMediaFromPlatforms"));
  const int& wentBack = router.wentBack;
  ImportMediaFromPlatformsView sources(*cubit, {}, host.get());
  int closed = 0;
  ImportProcessScreen review(*cubit, "importer", host.get());
  review.setOnClose([&] { ++closed; });
  struct Case {
    QWidget* page;
    // Points to the counter that this page's back button has to move: the router's for one, the
    // hook's for the other.
    const int* left;
    const char* title;
  };
  for (const Case& c : {Case{&sources, &wentBack, "Import Songs"}, Case{&review, &closed, "Import"}}) {
    c.page->resize(host->size());
    c.page->show();
    drainEvents();
    auto* back = c.page->findChild<IconButton*>(QStringLiteral("backButton"));
    ASSERT_NE(back, nullptr) << c.title;
    EXPECT_TRUE(back->isVisible()) << c.title;
    EXPECT_EQ(c.page->findChild<ElidedText*>(QStringLiteral("pageTitle"))->text(), c.title);
    back->click();
    EXPECT_EQ(*c.left, 1) << c.title;
    c.page->hide();
  }
  // Each page moved its own counter to 1 in the loop. A sum of 2 adds that the second click did
  // not also go back in the router.
  EXPECT_EQ(wentBack + closed, 2);
}

// Four tasks share two permits and each stops at its own gate, so the test decides the order in
// which they end. The permits are passed on within complete(), which is why the checks follow
// without running the event loop.
TEST(SemaphoreTest, RunsAtMostItsPermitsAndReleasesInArrivalOrder) {
  app();
  Semaphore gate(2);
  QList<plugins::SharedFuture<void>> gates;
  QStringList started;
  QList<plugins::SharedFuture<void>> runs;
  for (int i = 0; i < 4; ++i) {
    auto release = plugins::SharedFuture<void>::pending();
    gates << release;
    std::function<QCoro::Task<>()> task = [&started, i, release]() -> QCoro::Task<> {
      started << QString::number(i);
      co_await release.get();
      if (i == 1) throw std::runtime_error("boom");
    };
    // Starting runs a task up to its first wait. Tasks 0 and 1 take the permits; 2 and 3 queue in
    // that order.
    runs << plugins::SharedFuture<void>::start(gate.run<void>(task));
  }
  EXPECT_EQ(started, QStringList({"0", "1"}));
  EXPECT_EQ(gate.waiting(), 2);
  gates[1].complete();  // a failing task frees its permit too
  EXPECT_EQ(started, QStringList({"0", "1", "2"}));
  gates[0].complete();
  EXPECT_EQ(started, QStringList({"0", "1", "2", "3"}));
  gates[2].complete();
  gates[3].complete();
  EXPECT_EQ(gate.running(), 0);
  // The exception is kept in the task's own future until someone awaits it, so it neither
  // disturbed the semaphore nor the tasks behind it.
  EXPECT_THROW(await(runs[1].get()), std::runtime_error);
}

// The import pages over the real plug-in state holder, which hears the native manager's events.
class ImportPagesTest : public ContentImportTest {
 protected:
  // Adds what the pages find through globals: the database provider and the messenger for
  // snackbars. The base setup comes first because it prepares the database that the provider is
  // pointed at.
  void SetUp() override {
    ContentImportTest::SetUp();
    db::DBProvider::db = db;
    // Nothing answers there: the background repository sync fails fast if it ever runs.
    plugins::PluginBootstrapService::hostedCatalogueUrl = QStringLiteral("http://127.0.0.1:1/none.json");
    host = hostWindow(720, 900);
    messenger = std::make_unique<ScaffoldMessenger>(host.get());
    SnackbarService::messengerKey().attach(messenger.get());
  }
  // The key is detached before the messenger is destroyed, so it does not keep a pointer to a dead
  // widget. The plug-in state holder is closed and released before the base teardown, which
  // destroys the service it works on.
  void TearDown() override {
    SnackbarService::messengerKey().attach(nullptr);
    messenger.reset();
    host.reset();
    if (plugins) plugins->close();
    plugins.reset();
    db::DBProvider::db = db::DbFuture();
    ContentImportTest::TearDown();
  }
  // Connects the bus to the service's manager, so a plug-in must have been installed before the
  // call. It returns once the state is initialized and no longer loading, so pages that follow it
  // start with the plug-ins listed.
  plugins::PluginBloc& startPluginState() {
    plugins::PluginBloc::Timings timings;
    // An hour is longer than a test runs, so the repository sync does not begin during one.
    timings.syncDelay = std::chrono::hours(1);
    bus.connect(service->manager());
    plugins = plugins::PluginBloc::create(bus, *service, plugins::PluginRepositoryService(settings()),
                                          settings(), timings);
    plugins->add(plugins::InitializePluginSystem{});
    EXPECT_TRUE(waitUntil([&] { return plugins->state().isInitialized && !plugins->state().isLoading; }));
    return *plugins;
  }
  db::SettingsDAO settings() const { return db::SettingsDAO(db); }
  QString snackbarText() const {
    auto* shown = messenger->currentSnackbar();
    return shown ? shown->message() : QString();
  }
  // Gives the page the host's size and lets pending events through, so layouts are settled before
  // a test asks for positions or clicks.
  template <class Page>
  Page& show(Page& page) {
    page.resize(host->size());
    page.show();
    drainEvents();
    return page;
  }

  plugins::PluginEventBus bus;
  std::shared_ptr<plugins::PluginBloc> plugins;
  std::unique_ptr<QWidget> host;
  std::unique_ptr<ScaffoldMessenger> messenger;
};

// A playlist name on something that is no regular file, or on a file larger than any playlist,
// is refused at once: the window never waits on it, and the log names the file.
TEST_F(ImportPagesTest, AnM3UNameOnAnythingButAFileOfPlaylistSizeIsRefusedAtOnce) {
  LibraryBranchWatch router;
  const QString big = QString::fromStdString((dir.path() / "big.m3u").string());
  {
    QFile out(big);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("#EXTM3U\n");
    // One byte over the limit: 32 << 20 is 33554432, and the file gets 33554433. Its header is a
    // valid playlist's, so it is the size that gets it refused.
    ASSERT_TRUE(out.resize((32 << 20) + 1));
  }
  struct Case {
    QString path;
    QString logged;  // the start of the log line
  };
  std::vector<Case> cases;
  const QString failed = QStringLiteral("ImportM3U: Failed to parse M3U: ");
  for (const auto& special : corvane::testing::make_special_files(dir.path(), ".m3u")) {
    const QString path = QString::fromStdString(special.string());
    // The expected text stops after the colon because the reason that follows depends on the kind
    // of file and on the system.
    cases.push_back({path, failed + "Cannot read " + path + ": "});
  }
  cases.push_back({big, failed + big + " is 33554433 bytes, more than 33554432"});
  std::optional<QString> picked;
  ImportMediaFromPlatformsView::Hooks hooks;
  hooks.pickM3UFile = [&](QWidget*) { return picked; };
  ImportMediaFromPlatformsView view(*cubit, hooks, host.get());
  show(view);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    const corvane::testing::Watchdog watchdog("importing " + c.path.toStdString());
    picked = c.path;
    // A new capture for each case, so the count of one line below belongs to this file.
    app::testing::LogCapture log;
    await(view.importM3UFile());
    EXPECT_EQ(snackbarText(), "Invalid File Format");
    ASSERT_EQ(log.lines().size(), 1) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.lines()[0].startsWith(c.logged)) << log.lines()[0].toStdString();
  }
  EXPECT_TRUE(router.went.isEmpty());
}

TEST_F(ImportPagesTest, ThePagesFollowTheImporterBeingUnloadedAndLoaded) {
  install("importer", "content-importer", "plugin-content-importer");
  auto& state = startPluginState();
  ImportMediaFromPlatformsView::Hooks hooks;
  ImportMediaFromPlatformsView sources(*cubit, hooks, host.get());
  sources.followPlugins(state);
  show(sources);
  auto listed = [&] {
    QStringList ids;
    for (const auto& importer : sources.importers()) ids << importer.id + ": " + importer.name;
    return ids;
  };
  ASSERT_EQ(listed(), QStringList{"importer: Plug-in importer"});
  grabTo(*host, "import_sources_loaded");

  int closedReview = 0;
  int closedM3U = 0;
  ImportProcessScreen review(*cubit, "importer", host.get());
  review.setOnClose([&] { ++closedReview; });
  review.followPlugins(state);
  // A page of an M3U import has no importer to lose.
  ImportProcessScreen m3u(*cubit, "", host.get());
  m3u.setOnClose([&] { ++closedM3U; });
  m3u.followPlugins(state);
  show(review);
  show(m3u);

  struct Step {
    plugins::PluginEvent event;
    QStringList listed;
    int reviewClosed;
  };
  // The last number is a running total. Unloading empties the list and closes the review page (1),
  // loading fills the list again without a close (still 1), and the second unload closes once more
  // (2).
  const std::vector<Step> steps = {
      {plugins::UnloadPlugin{"importer", bridge::PluginType::contentImporter}, {}, 1},
      {plugins::LoadPlugin{"importer", bridge::PluginType::contentImporter},
       {"importer: Plug-in importer"}, 1},
      // A second unload closes a page that is still there (the hook stands for the router).
      {plugins::UnloadPlugin{"importer", bridge::PluginType::contentImporter}, {}, 2},
  };
  for (const auto& step : steps) {
    plugins->add(step.event);
    ASSERT_TRUE(waitUntil([&] { return listed() == step.listed; })) << listed().join(",").toStdString();
    // The list may change before the rest of the event is handled. Waiting for the state holder to
    // be idle and draining the events lets a late or doubled close show up in the count.
    await(plugins->idle());
    drainEvents();
    EXPECT_EQ(sources.showsNoPluginsText(), step.listed.isEmpty());
    EXPECT_EQ(closedReview, step.reviewClosed);
  }
  EXPECT_EQ(snackbarText(), "The importer plug-in was unloaded, so its import page was closed.");
  EXPECT_EQ(closedM3U, 0);
  grabTo(*host, "import_sources_none");
}

TEST_F(ImportPagesTest, AUrlReviewedAndSavedOnTheReviewPageIsInTheLibrary) {
  installImporterAndResolver();
  candidates["Full"] = {song("r::1", "Full"), song("r::2", "Full (Live)")};
  // Created before the import, so the playlist can reach it only as a change in the database, not
  // through its first load.
  LibraryItemsCubit library(libraryDao(), playlistDao());
  ImportProcessScreen screen(*cubit, "importer", host.get());
  screen.followPlugins(startPluginState());
  show(screen);
  QTest::keyClicks(screen.urlField(), " https://import.test/list ");
  QTest::keyClick(screen.urlField(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return screen.view() == ImportProcessScreen::View::review; }));
  drainEvents();
  auto* list = screen.entryList();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->model()->rowCount(), 2);
  EXPECT_TRUE(list->findChildren<QLabel*>().isEmpty()) << "rows are painted, not widgets";
  // Clicks the middle of a painted part, since there are no row widgets to click. An empty
  // rectangle means that the part is not on display and fails here.
  auto click = [&](const QRect& part) {
    ASSERT_FALSE(part.isEmpty());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, part.center());
  };

  // The unmatched entry has nothing to open; the matched one opens on its line.
  click(list->entryLineRect(0));
  EXPECT_FALSE(screen.isExpanded(0));
  click(list->entryLineRect(1));
  ASSERT_TRUE(screen.isExpanded(1));
  drainEvents();
  grabTo(*host, "import_review_open");
  struct Pick {
    int candidate;  // -1: the skip line
    std::optional<QString> saved;
    QString label;
  };
  // Skipping leaves the entry without a track, which shows 0 and disables the button; the second
  // candidate then enables it again and is the one the save stores.
  for (const auto& pick : std::vector<Pick>{{-1, std::nullopt, "Save 0 Tracks"},
                                            {1, QStringLiteral("r::2"), "Save 1 Tracks"}}) {
    const QRect part = pick.candidate < 0 ? list->skipRect(1) : list->candidateRect(1, pick.candidate);
    click(part);
    const auto effective = cubit->state().tracks[1].effectiveTrack();
    EXPECT_EQ(effective ? std::optional<QString>(effective->id()) : std::nullopt, pick.saved);
    EXPECT_EQ(screen.saveButton()->text(), pick.label);
    EXPECT_EQ(screen.saveButton()->isEnabled(), pick.saved.has_value());
    EXPECT_TRUE(screen.isExpanded(1)) << "a pick keeps the row open";
    EXPECT_EQ(screen.entryList(), list) << "a pick changes rows, not the list";
  }
  // The keyboard closes the current row again.
  list->setFocus();
  // The clicks made row 1 the current one, so the key acts on it and folds it up.
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_FALSE(screen.isExpanded(1));

  QTest::mouseClick(screen.saveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return screen.view() == ImportProcessScreen::View::done; }));
  const QString url = "https://import.test/list";
  // The library hears of the new playlist with some delay after the done view appears, hence the
  // wait instead of a direct check.
  EXPECT_TRUE(waitUntil([&] {
    for (const auto& entry : library.state().playlists) {
      if (entry.title == url) return true;
    }
    return false;
  }));
  EXPECT_EQ(storedIds(url), QStringList{"r::2"});
  EXPECT_EQ(snackbarText(), "1 tracks saved!");
}

}  // namespace
}  // namespace corvane::app::library::testing
