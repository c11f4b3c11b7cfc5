#include <QBuffer>
#include <QCoroTimer>
#include <QTimer>

#include "app/blocs/backup/backup_cubit.h"
#include "app/repository/backup/backup_repository.h"
#include "app/services/backup/backup_files.h"
#include "tests/app/backup/library_builder.h"
#include "tests/support/special_files.h"

namespace corvane::app::backup {
namespace {

using namespace testing;
using namespace db;

// A dialog answer that arrives only when the test lets it.
struct PendingAnswer {
  // Polled by wait(), so a test sets the answer first and this flag last.
  bool released = false;
  std::optional<QString> answer;
  QCoro::Task<std::optional<QString>> wait() {
    // Sleeping between checks hands control back to the event loop, so the test can act while the
    // dialog counts as open. A blocking loop here would never see the flag change.
    while (!released) {
      auto pause = QCoro::sleepFor(std::chrono::milliseconds(5));
      co_await std::move(pause);
    }
    co_return answer;
  }
};

// Fixture that wires cubit, repository and files together under one temporary root. Tests steer it
// through picked, save and reloadFails, and read the outcome from reloads and states.
class BackupCubitTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    root = db::testing::folderOf(dir);
    repo = std::make_unique<BackupRepository>(BackupDAO(future, true), future, root + "/docs",
                                              root + "/supp");
    repo->setCacheDir(root + "/cache");
    repo->setDownloadsDir(std::nullopt);
    QDir().mkpath(root + "/tmp");
    files = std::make_unique<BackupFiles>(
        QSet<QString>{}, [this] { return pickFile(); },
        [this](QString) { return save.wait(); },
        [](QString, QString, QString, std::optional<QRect>) -> QCoro::Task<> { co_return; },
        root + "/tmp");
    cubit = std::make_unique<BackupCubit>(*repo, *files, [this]() -> QCoro::Task<> {
      // The failure comes before the count, so reloads holds successful reloads only.
      if (reloadFails) throw std::runtime_error("player gone");
      ++reloads;
      co_return;
    });
    // Connected after the cubit is built, so the list records later changes and not the initial
    // state.
    QObject::connect(cubit.get(), &BackupCubit::stateChanged,
                     [this](const BackupState& s) { states << (s.busy ? "busy" : "idle"); });
  }
  // Plays the file dialog: an unset picked is a cancelled dialog, otherwise the text is served as
  // an open stream with no path.
  QCoro::Task<std::optional<BackupFiles::PickedFile>> pickFile() {
    if (!picked) co_return std::nullopt;
    auto buffer = std::make_shared<QBuffer>();
    buffer->setData(picked->toUtf8());
    buffer->open(QIODevice::ReadOnly);
    // The size is given in UTF-16 units, which equals the byte count as long as the text is plain
    // ASCII.
    co_return BackupFiles::PickedFile{"picked.json", picked->size(), buffer, {}};
  }

  QString root;
  // Members are destroyed in reverse order, so the cubit goes before the files and the repository
  // it was built on.
  std::unique_ptr<BackupRepository> repo;
  std::unique_ptr<BackupFiles> files;
  std::unique_ptr<BackupCubit> cubit;
  std::optional<QString> picked;
  PendingAnswer save;
  bool reloadFails = false;
  int reloads = 0;
  QStringList states;
};

const QString kDoc = backupText({track("p::1")}, {playlist("P", {"p::1"})},
                                R"("settings":[{"key":"eqEnabled","value":true}])");

TEST_F(BackupCubitTest, PickedImportStaysOpenUntilFinishAndReleasesItsStagingFolder) {
  picked = kDoc;
  const auto d = await(cubit->prepare());
  ASSERT_TRUE(d);
  // Reading the file does not end the operation: the user still has to choose what to import, and
  // the staged copy must last until then.
  EXPECT_TRUE(cubit->state().busy);
  ASSERT_EQ(files->stagingFolders().size(), 1);
  // Copied out now, because finish() removes the folder and the test needs its path afterwards.
  const QString folder = *files->stagingFolders().begin();
  EXPECT_TRUE(QFileInfo(folder + "/picked.json").isFile());
  // The refused call must not disturb the open import, which is applied next.
  EXPECT_EQ(failure([&] { await(cubit->prepare()); }), "Another backup operation is already open.");
  const auto counters = await(cubit->apply(*d, {true, false, true, BackupImportMode::merge}));
  EXPECT_EQ(counters.value("changedSettings"), 1);
  EXPECT_EQ(reloads, 1);
  await(cubit->finish());
  EXPECT_FALSE(cubit->state().busy);
  EXPECT_FALSE(QFileInfo::exists(folder));
  // Exactly two changes: neither the refused prepare nor apply reports a state of its own.
  EXPECT_EQ(states, (QStringList{"busy", "idle"}));
}

TEST_F(BackupCubitTest, CancelledPickerEndsIdleAndAGivenPathStaysInPlace) {
  // picked is unset, so the dialog counts as cancelled. The operation ends by itself and needs no
  // finish().
  EXPECT_EQ(await(cubit->prepare()), std::nullopt);
  EXPECT_FALSE(cubit->state().busy);
  writeBytes(root + "/given.json", kDoc.toUtf8());
  ASSERT_TRUE(await(cubit->prepare(root + "/given.json")));
  await(cubit->finish());
  // A path handed in by the caller is the user's own file, not a staged copy, so finish() leaves
  // it alone.
  EXPECT_TRUE(QFileInfo(root + "/given.json").isFile());
  // A failing read ends the operation too.
  writeBytes(root + "/bad.json", "{");
  // The text is the single character "{", so the parser runs out of input at offset 1.
  EXPECT_EQ(failure([&] { await(cubit->prepare(root + "/bad.json")); }),
            "Unexpected end of input (at offset 1)");
  EXPECT_FALSE(cubit->state().busy);
}

TEST_F(BackupCubitTest, AFailedPlayerRefreshIsReportedInTheCounters) {
  writeBytes(root + "/given.json", kDoc.toUtf8());
  const auto d = await(cubit->prepare(root + "/given.json"));
  // Set after prepare, so that the reload following the import is what fails.
  reloadFails = true;
  db::testing::LogCapture log;
  const auto counters = await(cubit->apply(*d, {false, false, true, BackupImportMode::merge}));
  // The settings are already stored when the reload throws, so the failure is reported beside the
  // counts instead of as an exception that would hide them.
  EXPECT_EQ(counters.value("refreshFailed"), 1);
  EXPECT_EQ(counters.value("changedSettings"), 1);
  await(cubit->finish());
}

TEST_F(BackupCubitTest, AnOpenExportRefusesAnImportAndCancellingTheSaveEndsIt) {
  addPlaylist("Road", {"p::1"});
  bool done = false;
  // A starting value that is neither empty nor a path, so that an empty result proves the export
  // really returned one.
  std::optional<QString> result = QString("unset");
  // The closure outlives the coroutine that refers to its captures.
  auto body = [&]() -> QCoro::Task<> {
    auto e = cubit->exportBackup(std::nullopt, std::nullopt, false);
    result = co_await std::move(e);
    done = true;
  };
  auto exporting = body();
  // Lets the export run up to the save dialog, where it waits because released is still false.
  db::testing::drainEvents();
  EXPECT_TRUE(cubit->state().busy);
  EXPECT_EQ(failure([&] { await(cubit->prepare(root + "/x.json")); }),
            "Another backup operation is already open.");
  // The answer was left empty, so releasing it amounts to cancelling the dialog.
  save.released = true;
  await(std::move(exporting));
  EXPECT_TRUE(done);
  EXPECT_EQ(result, std::nullopt);
  EXPECT_FALSE(cubit->state().busy);
}

TEST_F(BackupCubitTest, ResetPendingSurvivesOtherOperationsAndFailedRequests) {
  await(cubit->requestReset());
  EXPECT_TRUE(cubit->state().resetPending);
  writeBytes(root + "/given.json", kDoc.toUtf8());
  ASSERT_TRUE(await(cubit->prepare(root + "/given.json")));
  await(cubit->finish());
  // The pending reset is separate from busy: a whole import came and went without clearing it.
  EXPECT_TRUE(cubit->state().resetPending);
  await(cubit->cancelReset());
  EXPECT_FALSE(cubit->state().resetPending);
  // The snapshot cannot be written: a file stands where its folder should be.
  QDir(root + "/supp/backups").removeRecursively();
  writeBytes(root + "/supp/backups", "x");
  EXPECT_NE(failure([&] { await(cubit->requestReset()); }), "(no error)");
  // A reset may be pending only once its snapshot exists, so the failed request leaves neither
  // flag set.
  EXPECT_FALSE(cubit->state().resetPending);
  EXPECT_FALSE(cubit->state().busy);
}

TEST(BackupFilesTest, SafeNames) {
  struct Case {
    QString in;
    QString out;
  };
  const QString letters200(200, u'a');
  const QString twoByte100(100, QChar(0xE9));
  // Names are limited to 160 bytes of UTF-8 with a short extension kept: 155 letters plus ".json"
  // make 160. For the two-byte letter, 155 bytes hold 77 whole characters, 154 bytes, and no half
  // one. The 20-character ending is not kept as an extension, so that name is simply cut to 160
  // letters.
  const std::vector<Case> cases = {
      {"a<b>c:d\"e|f?g*h\x01.json", "a_b_c_d_e_f_g_h_.json"},
      {"dir/sub\\name.json", "name.json"},
      {"", "corvane.json"},
      {".", "corvane.json"},
      {"..", "corvane.json"},
      {letters200 + ".json", QString(155, u'a') + ".json"},
      {letters200 + "." + QString(19, u'x'), QString(160, u'a')},
      {twoByte100 + ".json", QString(77, QChar(0xE9)) + ".json"},
  };
  for (const auto& c : cases) EXPECT_EQ(BackupFiles::safeName(c.in), c.out);
}

TEST(BackupFilesTest, OversizedPickIsStoppedAndLeavesNoStagingFolder) {
  app();
  corvane::testing::TempDir dir;
  const QString tmp = db::testing::folderOf(dir);
  // A stream that reports 100 bytes and never ends.
  class Endless : public QIODevice {
   public:
    // A sequential device has no size to ask for, so the reader has to rely on what it actually
    // receives.
    bool isSequential() const override { return true; }

   protected:
    // Fills whatever buffer it is given and never reports an end, so the copy can stop only by its
    // own count.
    qint64 readData(char* data, qint64 max) override {
      memset(data, 'x', size_t(max));
      return max;
    }
    qint64 writeData(const char*, qint64) override { return -1; }
  };
  BackupFiles files({}, []() -> QCoro::Task<std::optional<BackupFiles::PickedFile>> {
    auto stream = std::make_shared<Endless>();
    stream->open(QIODevice::ReadOnly);
    co_return BackupFiles::PickedFile{"big.json", 100, stream, {}};
  }, {}, {}, tmp);
  // The limit is 1048576 bytes; the reported 100 would pass it, so the bytes must be counted
  // during the copy.
  files.setPickLimit(1 << 20);
  EXPECT_EQ(failure([&] { await(files.pick()); }), "Selected file is too large.");
  EXPECT_TRUE(files.stagingFolders().isEmpty());
  EXPECT_TRUE(QDir(tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// A name on something that is no regular file, or on a file larger than any backup, fails at
// once with a message naming it; nothing is staged.
TEST(BackupFilesTest, PickingOrReadingAnythingButAFileOfBackupSizeFailsNamingIt) {
  app();
  corvane::testing::TempDir dir;
  const QString tmp = db::testing::folderOf(dir) + "/tmp";
  QDir().mkpath(tmp);
  const QString big = db::testing::folderOf(dir) + "/big.json";
  writeBytes(big, "");
  // Resizing gives the file its length without writing 32 MB of data: 33554432 + 1 bytes, the
  // smallest size that must be refused.
  ASSERT_TRUE(QFile::resize(big, BackupFiles::maxJsonBytes + 1));
  QString picked;
  BackupFiles files({}, [&picked]() -> QCoro::Task<std::optional<BackupFiles::PickedFile>> {
    // No size and no stream, just the path, so pick() has to examine the file itself. The captured
    // reference lets the loop below change the path for each case.
    co_return BackupFiles::PickedFile{QFileInfo(picked).fileName(), std::nullopt, nullptr, picked};
  }, {}, {}, tmp);
  files.setPickLimit(BackupFiles::maxJsonBytes);
  struct Case {
    QString path;
    QString picking;  // the start of each message
    QString reading;
  };
  std::vector<Case> cases;
  for (const auto& special : corvane::testing::make_special_files(dir.path(), ".json")) {
    const QString path = QString::fromStdString(special.string());
    // The text after the colon depends on the kind of file, so only the beginning is compared.
    cases.push_back({path, "Cannot read " + path + ": ", "Cannot read " + path + ": "});
  }
  // Picking and reading word the size error differently: only the second names the path and the
  // exact number of bytes.
  cases.push_back({big, "Selected file is too large.",
                   "JSON exceeds the 32 MB import limit: " + big + " is 33554433 bytes"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    const corvane::testing::Watchdog watchdog("reading " + c.path.toStdString());
    picked = c.path;
    const QString picking = failure([&] { await(files.pick()); });
    EXPECT_TRUE(picking.startsWith(c.picking)) << picking.toStdString();
    const QString reading = failure([&] { await(BackupFiles::readJson(c.path)); });
    EXPECT_TRUE(reading.startsWith(c.reading)) << reading.toStdString();
  }
  EXPECT_TRUE(files.stagingFolders().isEmpty());
  EXPECT_TRUE(QDir(tmp).isEmpty());
}

TEST(BackupFilesTest, DeliveryIdAndReleaseOnlyTouchStagingFolders) {
  app();
  corvane::testing::TempDir dir;
  const QString tmp = db::testing::folderOf(dir);
  BackupFiles files({}, {}, {}, {}, tmp);
  // This folder has the staging prefix but no .pending file; that file is the one difference from
  // the delivered folder below.
  writeBytes(tmp + "/corvane_import_old/a.json", "x");
  writeBytes(tmp + "/corvane_import_delivered/a.json", "x");
  writeBytes(tmp + "/corvane_import_delivered/.pending", "");
  writeBytes(tmp + "/elsewhere/a.json", "x");
  EXPECT_EQ(await(files.deliveryId(tmp + "/corvane_import_old/a.json")), std::nullopt);
  // The id is the name of the folder, not of the file in it.
  EXPECT_EQ(await(files.deliveryId(tmp + "/corvane_import_delivered/a.json")),
            "corvane_import_delivered");
  // release takes the path of a file but removes its whole folder, so a folder that is not a known
  // delivery must be left untouched, whether or not it bears the prefix.
  await(files.release(tmp + "/elsewhere/a.json"));
  await(files.release(tmp + "/corvane_import_old/a.json"));
  await(files.release(tmp + "/corvane_import_delivered/a.json"));
  EXPECT_TRUE(QFileInfo(tmp + "/elsewhere/a.json").isFile());
  EXPECT_TRUE(QFileInfo(tmp + "/corvane_import_old/a.json").isFile());
  EXPECT_FALSE(QFileInfo::exists(tmp + "/corvane_import_delivered"));
}

// The export is the source of the copy: it holds the user's library, so once copied, or not
// wanted, it is gone; chosen as the place to save to, it is the user's file and stays.
TEST(BackupFilesTest, SaveCopiesThroughAPartialFileAndRemovesTheExportOrReturnsTheSamePath) {
  app();
  corvane::testing::TempDir dir;
  const QString tmp = db::testing::folderOf(dir);
  const QString exported = tmp + "/exports/export.json";
  // Captured by reference below, so each section can change what the dialog answers without
  // building a new BackupFiles.
  std::optional<QString> chosen = tmp + "/out/saved.json";
  // A copy: g++ 12 moves a captured variable named in co_return.
  BackupFiles files({}, {}, [&](QString) -> QCoro::Task<std::optional<QString>> { co_return std::optional<QString>(chosen); },
                    {}, tmp);
  writeBytes(exported, "new");
  writeBytes(*chosen, "old");
  EXPECT_EQ(await(files.save(exported)), chosen);
  EXPECT_EQ(readBytes(*chosen), "new");
  // The listing shows that the target was replaced in place and that no partial file stays beside
  // it.
  EXPECT_EQ(QDir(tmp + "/out").entryList(QDir::Files), QStringList{"saved.json"});
  EXPECT_FALSE(QFileInfo::exists(exported));

  writeBytes(exported, "new");
  // An empty answer stands for a cancelled dialog.
  chosen.reset();
  EXPECT_EQ(await(files.save(exported)), std::nullopt);
  EXPECT_FALSE(QFileInfo::exists(exported));

  writeBytes(exported, "new");
  // The folder is missing, so the copy cannot begin; the export must be removed on this path too,
  // before the exception reaches the caller.
  chosen = tmp + "/no such folder/saved.json";
  EXPECT_THROW(await(files.save(exported)), std::exception);
  EXPECT_FALSE(QFileInfo::exists(exported));

  writeBytes(exported, "new");
  // Source and target are the same file: removing the export after the copy would delete what the
  // user just saved.
  chosen = exported;
  EXPECT_EQ(await(files.save(exported)), chosen);
  EXPECT_EQ(readBytes(exported), "new");
}

}  // namespace
}  // namespace corvane::app::backup
