/*
 * Drives DownloaderCubit through whole downloads against a local test server and checks its state,
 * its stored records, the files and the messages shown. Downloads run in the background:
 * downloadSong returns once a track is queued, so the tests poll with waitUntil before they look
 * at the result. A gate can hold back the server's answers to keep a task active while it is
 * paused or queued again. A restart is played by destroying the cubit and building another over
 * the same folders and database.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "app/blocs/downloader/downloader_cubit.h"
#include "app/core/services/snackbar_service.h"
#include "app/l10n/localization_scope.h"
#include "app/services/download/native_download_service.h"
#include "tests/app/downloads/downloads_test_support.h"
#include "tests/support/gate.h"

namespace corvane::app::downloads::testing {
namespace {

class DownloaderCubitTest : public DownloadTest {
 protected:
  // A server handler may still be waiting in pass(), so the gate opens first. The cubit goes next,
  // before the base fixture it borrows its repository, plugins and settings from.
  void TearDown() override {
    if (gate) gate->open();
    cubit.reset();
    DownloadTest::TearDown();
  }
  // Assigning builds the new cubit before the old one is destroyed. A test that restarts must
  // therefore reset the member first, or two cubits share the same folders for a moment.
  DownloaderCubit& make() {
    cubit = std::make_unique<DownloaderCubit>(
        [this] { return online; }, repository(), nullptr, plugins, settings(),
        DownloaderFolders{q(dir / "support"), q(dir / "temp"), q(dir / "documents")});
    return *cubit;
  }
  // The record is written before the task is acknowledged, so the list of active tasks has to be
  // empty too before a download counts as finished.
  bool downloaded(const QString& mediaId) const {
    return cubit->isDownloaded(mediaId) && cubit->state().active.isEmpty();
  }
  // Holds every answer of the server until the gate opens.
  void holdServer() {
    gate = std::make_unique<corvane::testing::Gate>();
    // The handler uses gate and body through this, so both must stay alive as long as the server
    // may answer.
    server.set_handler([this](const corvane::testing::RecordedRequest&) {
      gate->pass();
      return corvane::testing::CannedResponse::text(body);
    });
  }
  // Returns nullopt when the track has no active task, which covers both not yet queued and
  // already finished.
  std::optional<DownloadState> stateOf(const QString& mediaId) const {
    for (const auto& p : cubit->state().active) {
      if (p.task.mediaId == mediaId) return p.status.state;
    }
    return std::nullopt;
  }

  bool online = true;
  std::unique_ptr<corvane::testing::Gate> gate;
  std::unique_ptr<DownloaderCubit> cubit;
};

TEST_F(DownloaderCubitTest, AFinishedDownloadIsRecordedThenAcknowledged) {
  const QString folder = q(dir / "music" / "new");
  // The path is stored before the download starts, and its last two folders don't exist yet.
  await(settings().putSettingStr("downloadPath", folder));
  auto& downloader = make();
  SnackbarCapture snackbars;
  const auto track = serverTrack("/song", "Song");
  await(downloader.downloadSong(track));
  ASSERT_TRUE(waitUntil([&] { return downloaded(track.id()); }));

  const auto record = await(downloader.getDownloadInfo(track));
  ASSERT_TRUE(record);
  EXPECT_EQ(QDir::cleanPath(record->filePath), QDir::cleanPath(folder))
      << "the missing folder was made for the download";
  EXPECT_EQ(corvane::testing::read_file((record->filePath + "/" + record->fileName).toStdString()),
            body);
  // An acknowledged task is dropped by the service. One left here would be reported again at the
  // next start.
  EXPECT_TRUE(await(downloader.downloadService().getSnapshots()).isEmpty()) << "acknowledged";
  EXPECT_EQ(snackbars.messages(), QStringList({"Preparing download for Song...",
                                               "Added Song to download queue", "Downloaded Song"}));
  EXPECT_EQ(downloader.state().kind, DownloaderState::Kind::tasksUpdated);
}

TEST_F(DownloaderCubitTest, WhatDownloadSongDecidesBeforeQueueing) {
  auto& downloader = make();
  const auto track = serverTrack("/song", "Song");
  {
    online = false;
    SnackbarCapture snackbars;
    await(downloader.downloadSong(track));
    // The second argument silences the messages, so two refused calls leave one message.
    await(downloader.downloadSong(track, false));
    EXPECT_EQ(snackbars.messages(), QStringList({"No internet connection."}))
        << "once shown, once silenced";
    EXPECT_TRUE(downloader.state().active.isEmpty());
    EXPECT_TRUE(server.requests().empty());
    online = true;
  }
  // Queued silently with no path set, so the file goes to the documents folder given in make().
  await(downloader.downloadSong(track, false));
  ASSERT_TRUE(waitUntil([&] { return downloaded(track.id()); }));
  EXPECT_TRUE(QDir(q(dir / "documents")).exists()) << "no download path: the documents folder";
  {
    SnackbarCapture snackbars;
    await(downloader.downloadSong(track));
    EXPECT_EQ(snackbars.messages(), QStringList({"Song is already downloaded."}));
  }
  // The file vanished: the track is queued again.
  const auto record = await(downloader.getDownloadInfo(track));
  ASSERT_TRUE(record);
  // Only the file is deleted. The record stays, so the next call has to look at the disk and not
  // trust the record alone.
  ASSERT_TRUE(QFile::remove(record->filePath + "/" + record->fileName));
  {
    SnackbarCapture snackbars;
    await(downloader.downloadSong(track));
    EXPECT_TRUE(snackbars.messages().contains("Added Song to download queue"))
        << snackbars.messages().join('|').toStdString();
  }
  // The old record can make downloaded() true before the new task has run, so the second request
  // to the server is awaited as well.
  EXPECT_TRUE(
      waitUntil([&] { return server.requests().size() == 2 && downloaded(track.id()); }));
}

TEST_F(DownloaderCubitTest, ItsMessagesComeInTheLanguageOfTheAppShowingThem) {
  auto& downloader = make();
  online = false;
  // The host is declared first so that it outlives the scope and the messenger built on it.
  QWidget host;
  l10n::LocalizationScope scope(&host);
  ScaffoldMessenger messenger(&host);
  SnackbarService::messengerKey().attach(&messenger);
  const struct {
    const char* language;
    QString offline;
  } cases[] = {{"de", "Keine Internetverbindung."}, {"ja", "インターネットに接続されていません。"}};
  for (const auto& c : cases) {
    // The cubit stays the same while the language changes, so the text has to be chosen when the
    // message is shown.
    scope.setLocale(l10n::AppLocale{QString::fromLatin1(c.language), {}});
    await(downloader.downloadSong(serverTrack("/song", "Song")));
    ASSERT_NE(messenger.currentSnackbar(), nullptr) << c.language;
    EXPECT_EQ(messenger.currentSnackbar()->message(), c.offline) << c.language;
  }
  // The key is shared by the whole process and must let go of the messenger before this local one
  // is destroyed.
  SnackbarService::messengerKey().attach(nullptr);
}

TEST_F(DownloaderCubitTest, AQueuedTrackIsNotQueuedTwiceAndAPausedOneResumes) {
  // With the answer held back the task can't finish, so the second downloadSong is sure to meet it
  // in the queue.
  holdServer();
  auto& downloader = make();
  const auto track = serverTrack("/held", "Held");
  await(downloader.downloadSong(track, false));
  ASSERT_TRUE(waitUntil([&] { return stateOf(track.id()).has_value(); }));
  {
    SnackbarCapture snackbars;
    await(downloader.downloadSong(track));
    EXPECT_EQ(snackbars.messages(), QStringList({"Held is already in the queue."}));
  }
  // The quality asked for when none is set.
  EXPECT_NE(
      corvane::testing::read_file((dir / "support" / "download_manager" / "downloads_state.json"))
          .find("\"Medium\""),
      std::string::npos);

  // The pause must hit a running transfer, so the request has to reach the server first. The gate
  // then opens to release the waiting handler, and the task still has to end up paused rather than
  // complete.
  gate->wait_for_arrivals(1);
  const QString taskId = downloader.state().active.front().task.taskId;
  await(downloader.pauseDownload(taskId));
  gate->open();
  ASSERT_TRUE(waitUntil([&] { return stateOf(track.id()) == DownloadState::paused; }));
  {
    SnackbarCapture snackbars;
    // The same call that refused a queued track resumes a paused one; no new task is announced.
    await(downloader.downloadSong(track));
    EXPECT_EQ(snackbars.messages(), QStringList({"Resuming Held..."}));
  }
  EXPECT_TRUE(waitUntil([&] { return downloaded(track.id()); }));
}

TEST_F(DownloaderCubitTest, APausedDownloadIsReportedAfterARestart) {
  holdServer();
  const auto track = serverTrack("/held", "Held");
  {
    auto& downloader = make();
    await(downloader.downloadSong(track, false));
    gate->wait_for_arrivals(1);
    ASSERT_TRUE(waitUntil([&] { return stateOf(track.id()).has_value(); }));
    await(downloader.pauseDownload(downloader.state().active.front().task.taskId));
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return stateOf(track.id()) == DownloadState::paused; }));
    // Ends the first cubit here, so that its successor reads the saved state without a second user
    // of the same folders.
    cubit.reset();
  }
  // The capture starts before the cubit, since the message about restored downloads comes from its
  // startup.
  SnackbarCapture snackbars;
  auto& restarted = make();
  // Restoring runs in the background, so the task appears some time after the constructor returns.
  ASSERT_TRUE(waitUntil([&] { return stateOf(track.id()).has_value(); }));
  EXPECT_EQ(stateOf(track.id()), DownloadState::paused);
  ASSERT_TRUE(waitUntil([&] { return !snackbars.messages().isEmpty(); }));
  EXPECT_EQ(snackbars.messages(), QStringList({"Restored 1 download after restart"}));
  // The restored task can be resumed through its id and still runs to a recorded download.
  await(restarted.resumeDownload(restarted.state().active.front().task.taskId));
  EXPECT_TRUE(waitUntil([&] { return downloaded(track.id()); }));
}

TEST_F(DownloaderCubitTest, AFileFinishedBeforeARestartIsStoredAtTheNextStart) {
  const auto track = serverTrack("/early", "Early");
  {
    // The app went away after the file was complete and before it was recorded.
    auto controller = std::make_shared<DownloadEventController>();
    // The service is used without a cubit, so nothing records the finished file or acknowledges
    // the task.
    NativeDownloadService service(controller);
    bool completed = false;
    auto subscription = controller->listen([&](const bridge::DownloadManagerEvent& e) {
      // Once set the flag stays set, so events that follow the completion can't hide it from the
      // wait below.
      completed = completed || e.is<bridge::DownloadManagerEvent_TaskCompletedPendingAck>();
    });
    await(service.initialize(plugins->manager(), stateDir(), stagingDir()));
    // No cubit is there to make the folder, so the test does.
    QDir().mkpath(q(dir / "documents"));
    await(service.enqueue(bridge::EnqueueDownloadRequest(track, q(dir / "documents"), "Medium")));
    ASSERT_TRUE(waitUntil([&] { return completed; }));
    // The service closes with the task still unacknowledged, which is the state the next start has
    // to pick up.
    service.dispose();
  }
  SnackbarCapture snackbars;
  auto& downloader = make();
  // Nothing is requested from this cubit: the record must come from the completed task found at
  // startup.
  ASSERT_TRUE(waitUntil([&] { return downloaded(track.id()); }));
  EXPECT_TRUE(await(downloader.getDownloadInfo(track)));
  EXPECT_TRUE(await(downloader.downloadService().getSnapshots()).isEmpty());
  EXPECT_TRUE(snackbars.messages().contains("Downloaded Early"));
}

TEST_F(DownloaderCubitTest, RemovingADownloadDropsItsRecordAndFile) {
  auto& downloader = make();
  const auto track = serverTrack("/gone", "Gone");
  await(downloader.downloadSong(track, false));
  ASSERT_TRUE(waitUntil([&] { return downloaded(track.id()); }));
  // The record is fetched before the removal, because its path is needed afterwards to check that
  // the file is gone.
  const auto record = await(downloader.getDownloadInfo(track));
  ASSERT_TRUE(record);
  SnackbarCapture snackbars;
  await(downloader.removeDownload(track));
  EXPECT_FALSE(downloader.isDownloaded(track.id()));
  EXPECT_FALSE(await(downloader.getDownloadInfo(track)));
  EXPECT_FALSE(QFile::exists(record->filePath + "/" + record->fileName));
  EXPECT_EQ(snackbars.messages(), QStringList({"Gone download removed"}));
}

TEST(DownloadProgressRecords, EqualityIgnoresTheMessage) {
  const auto track = makeTrack("content::a", "A");
  const DownloadProgress base{{"t1", track, track.id()}, {DownloadState::downloading, 0.5, "x"}};
  DownloadProgress otherMessage = base;
  otherMessage.status.message = "y";
  EXPECT_EQ(base, otherMessage);
  DownloadProgress otherProgress = base;
  otherProgress.status.progress = 0.6;
  EXPECT_NE(base, otherProgress);
  // Without a task id the key falls back to the media id, so such an entry can still be told
  // apart.
  const DownloadProgress noId{{"", track, track.id()}, {DownloadState::queued, 0, {}}};
  EXPECT_EQ(noId.key(), track.id());
  // The native side has finer states than the cubit: writing metadata is shown as fetching it, and
  // a file waiting for its acknowledgement already counts as completed.
  EXPECT_EQ(downloadStateOf(bridge::DownloadTaskState::writingMetadata),
            DownloadState::fetchingMetadata);
  EXPECT_EQ(downloadStateOf(bridge::DownloadTaskState::completedPendingAck),
            DownloadState::completed);
}

}  // namespace
}  // namespace corvane::app::downloads::testing
