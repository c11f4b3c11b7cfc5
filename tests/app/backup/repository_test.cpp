/*
 * Runs the backup repository end to end against a real database and real files below one temporary
 * folder. The tests place files where the repository looks for them, call an operation, and then
 * check its result together with what is left in the backups, staging and export folders. They fix
 * the order of steps as well: imports, resets and recoveries save a snapshot first, staged copies
 * are gone when a call ends, and operations wait for one another. The automatic snapshots depend
 * on two stored settings, which their test rewrites between runs.
 */
#include <QDirIterator>
#include <QCoroTimer>
#include <QTimer>

#include "app/repository/backup/backup_repository.h"
#include "app/services/db/dao/settings_dao.h"
#include "tests/app/backup/library_builder.h"

namespace corvane::app::backup {
namespace {

using namespace testing;
using namespace db;

class RepositoryTest : public LibraryTest {
 protected:
  // Replaces the base setup instead of extending it, because the database has to live in the
  // support folder handed to the repository. The inherited teardown still closes it. With no
  // downloads folder set, exports land below the cache folder.
  void SetUp() override {
    app();
    root = db::testing::folderOf(dir);
    supp = root + "/support";
    QDir().mkpath(supp);
    database = Database::open(supp, "dbv3", globalDbSchemas());
    future = DbFuture::ready(database);
    repo = std::make_unique<BackupRepository>(BackupDAO(future, true), future, root + "/docs", supp);
    repo->setCacheDir(root + "/cache");
    repo->setDownloadsDir(std::nullopt);
  }
  // File names in the backups folder, sorted by name. The default empty prefix matches every file,
  // and a folder that does not exist gives an empty list.
  QStringList snapshots(const QString& prefix = {}) {
    QStringList out;
    for (const auto& name : QDir(supp + "/backups").entryList(QDir::Files, QDir::Name)) {
      if (name.startsWith(prefix)) out << name;
    }
    return out;
  }
  // Lists files and folders alike, so an empty result means that no staged copy of either kind was
  // left behind.
  QStringList staging() {
    return QDir(supp + "/import_staging").entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  }
  void setTimestamp(const QString& value) {
    await(SettingsDAO(future).putSettingStr("lastBackupTimestamp", value));
  }

  QString root, supp;
  std::unique_ptr<BackupRepository> repo;
};

TEST_F(RepositoryTest, PrepareTellsJsonFromDatabaseFilesByContentFirst) {
  const QString json = backupText({track("p::1")}, {playlist("P", {"p::1"})});
  // A byte order mark, blanks and a line break stand before the JSON, and the extension says plain
  // text; the content still decides. The next file is the reverse: JSON text under a database
  // extension.
  writeBytes(root + "/a.txt", QByteArray("\xEF\xBB\xBF  \n") + json.toUtf8());
  writeBytes(root + "/b.db", json.toUtf8());
  // Neither JSON nor a database. It falls through to the JSON parser, whose complaint about the
  // first character is what the caller sees.
  writeBytes(root + "/c.bin", "PK\x03\x04 not json");
  writeBytes(root + "/empty.json", "");
  EXPECT_EQ(await(repo->prepare(root + "/a.txt")).trackCount(), 1);
  EXPECT_EQ(await(repo->prepare(root + "/b.db")).trackCount(), 1);
  EXPECT_EQ(failure([&] { await(repo->prepare(root + "/c.bin")); }),
            "Unexpected character (at offset 0)");
  EXPECT_EQ(failure([&] { await(repo->prepare(root + "/empty.json")); }), "Empty or oversized backup.");
  // A missing file is reported exactly like an empty one.
  EXPECT_EQ(failure([&] { await(repo->prepare(root + "/missing.json")); }), "Empty or oversized backup.");
  // Entity rules run at the preview already.
  writeBytes(root + "/bad.json",
             backupText({R"({"mediaId":"a","title":"t","album":{"year":true}})"}, {}).toUtf8());
  EXPECT_EQ(failure([&] { await(repo->prepare(root + "/bad.json")); }), "Invalid album year.");
}

TEST_F(RepositoryTest, PrepareReadsADatabaseSnapshotFromAStagedCopy) {
  addPlaylist("Road", {"p::1", "p::2"});
  const QString file = root + "/old.db";
  database->copyToFile(file);
  const BackupDocument d = await(repo->prepare(file));
  EXPECT_EQ(d.kind(), "backup");
  EXPECT_EQ(d.trackCount(), 2);
  EXPECT_TRUE(staging().isEmpty());

  // A valid database without any records opens well but is refused for its content. The reason is
  // appended to the general message, so the user also reads that the original was not changed.
  corvane::testing::TempDir other;
  auto empty = Database::open(db::testing::folderOf(other), "e", globalDbSchemas());
  empty->copyToFile(root + "/empty.db");
  empty->close();
  const QString prefix =
      "Cannot read this database snapshot. It may be incompatible or damaged. Original data was not changed. ";
  EXPECT_EQ(failure([&] { await(repo->prepare(root + "/empty.db")); }),
            prefix + "Snapshot has no supported library data. Export JSON from the original app version.");
  // The text begins like an SQLite header, so the file is handled as a database and fails with the
  // snapshot message, not with a JSON error. Staging must be empty after failures too.
  writeBytes(root + "/junk.db", "SQLite format 3 but not really");
  EXPECT_TRUE(failure([&] { await(repo->prepare(root + "/junk.db")); }).startsWith(prefix));
  EXPECT_TRUE(staging().isEmpty());
}

TEST_F(RepositoryTest, ApplyTakesASnapshotFirstAndHonoursTheDelivery) {
  const BackupDocument d = doc(backupText({track("p::1")}, {playlist("P", {"p::1"})}));
  // The chosen section is not in this document. That is refused before the safety snapshot is
  // taken, so no file appears.
  EXPECT_EQ(failure([&] { await(repo->apply(d, {false, false, true, BackupImportMode::merge}, {})); }),
            "Select at least one available data section.");
  EXPECT_TRUE(snapshots().isEmpty());
  const BackupSelection library{true, false, false, BackupImportMode::newCopy};
  // The third argument identifies the delivery. A new copy would normally add a playlist on each
  // run, but the receipt stored by the first call makes the second add 0. The snapshot is taken
  // both times, hence two files.
  EXPECT_EQ(await(repo->apply(d, library, QString("corvane_import_x"))).value("addedPlaylists"), 1);
  EXPECT_EQ(await(repo->apply(d, library, QString("corvane_import_x"))).value("addedPlaylists"), 0);
  EXPECT_EQ(snapshots("before_import_").size(), 2);
  EXPECT_EQ(await(SettingsDAO(future).getSettingBool(BackupRepository::receiptKey("corvane_import_x"))),
            true);
  EXPECT_TRUE(BackupRepository::receiptKey("x").startsWith("_backupReceipt/"));
  // The prefix is 15 characters long and 64 more follow it, even though the delivery name here has
  // a single character.
  EXPECT_EQ(BackupRepository::receiptKey("x").size(), 15 + 64);
}

TEST_F(RepositoryTest, AScheduledResetBlocksImportsUntilCancelled) {
  addPlaylist("Road", {"p::1"});
  // A repeated request is accepted and takes another snapshot. The request file names one that
  // exists, so a reset can be traced to its recovery copy.
  await(repo->requestReset());
  await(repo->requestReset());
  EXPECT_EQ(snapshots("before_reset_").size(), 2);
  const JsonValue request = json(QString::fromUtf8(readBytes(supp + "/reset_requested")));
  EXPECT_EQ(request["version"].toInteger(), 1);
  EXPECT_TRUE(snapshots().contains(request["snapshot"].toString()));
  const BackupDocument d = doc(backupText({track("p::1")}, {playlist("P", {"p::1"})}));
  EXPECT_EQ(failure([&] { await(repo->apply(d, {true, false, false, BackupImportMode::merge}, {})); }),
            "Cancel the scheduled reset before importing data.");
  // The plan is read directly from the open database, because the point here is the refusal to
  // apply it.
  const LibraryRecoveryPlan plan = BackupDAO::readLocalRecovery(database);
  EXPECT_EQ(failure([&] { await(repo->recoverLibrary(plan)); }),
            "Cancel the scheduled reset before recovering data.");
  // Exporting stays possible while a reset is scheduled, since it does not change the library.
  EXPECT_TRUE(QFileInfo(await(repo->exportBackup(std::nullopt))).isFile());
  // Cancelling removes the request but keeps both snapshots. The same import then goes through;
  // "(no error)" is what the helper returns when nothing is thrown.
  await(repo->cancelReset());
  EXPECT_FALSE(QFileInfo::exists(supp + "/reset_requested"));
  EXPECT_EQ(snapshots("before_reset_").size(), 2);
  EXPECT_EQ(failure([&] { await(repo->apply(d, {true, false, false, BackupImportMode::merge}, {})); }),
            "(no error)");
}

TEST_F(RepositoryTest, AutomaticSnapshotsAreDueOncePerDayAndRotated) {
  const DateTime now = DateTime::now();
  struct Case {
    std::optional<QString> timestamp;
    bool due;
  };
  const qint64 hour = 3600;
  // A snapshot is due after 24 hours: 23 hours is too early, and 24 hours and one second is late
  // enough. A time in the future also counts as due, or a clock once set wrong could hold back
  // snapshots for a long time. Unreadable and absent times are due as well.
  const std::vector<Case> cases = {
      {formatBackupDate(now.addSeconds(-23 * hour)), false},
      {formatBackupDate(now.addSeconds(-24 * hour - 1)), true},
      {formatBackupDate(now.addSeconds(hour)), true},
      {"not a date", true},
      {std::nullopt, true},
  };
  await(SettingsDAO(future).putSettingBool("autoBackup", true));
  for (const auto& c : cases) {
    // Clears the value left by the previous case; without this the case with no timestamp would
    // test an old one.
    database->writeTxnSync([&] { appSettingsStrDBs(database).filter().settingNameEqualTo("lastBackupTimestamp").deleteAll(); });
    if (c.timestamp) setTimestamp(*c.timestamp);
    const auto before = snapshots("automatic_").size();
    await(repo->automaticIfDue());
    EXPECT_EQ(snapshots("automatic_").size() - before, c.due ? 1 : 0) << c.timestamp.value_or("none").toStdString();
  }
  await(SettingsDAO(future).putSettingBool("autoBackup", false));
  // This value would make a snapshot due, so the unchanged count shows that the switch alone holds
  // it back.
  setTimestamp("old");
  const auto before = snapshots("automatic_").size();
  await(repo->automaticIfDue());
  EXPECT_EQ(snapshots("automatic_").size(), before);

  // The eighth automatic snapshot removes the oldest; other prefixes are not touched.
  writeBytes(supp + "/backups/before_import_1_00.db", "x");
  await(SettingsDAO(future).putSettingBool("autoBackup", true));
  QStringList names;
  // The cases above left four automatic snapshots, and these four bring the total to eight, of
  // which seven are kept. Each run stores a fresh timestamp, so it has to be made stale again
  // before the next.
  for (int i = 0; i < 4; ++i) {
    setTimestamp("stale");
    await(repo->automaticIfDue());
  }
  names = snapshots("automatic_");
  EXPECT_EQ(names.size(), 7);
  EXPECT_EQ(snapshots("before_import_").size(), 1);
  const auto stamp = await(SettingsDAO(future).getSettingStr("lastBackupTimestamp"));
  ASSERT_TRUE(stamp && parseBackupDate(*stamp));
}

TEST_F(RepositoryTest, RecoveryCopiesAreListedNewestFirst) {
  // A name is accepted when it has a prefix, a number, two lowercase hex digits and the ending
  // .db. That rules out the name without a number, the one with uppercase AB and the unfinished
  // .partial file, and leaves four of seven.
  writeBytes(supp + "/backups/automatic_100_ab.db", "x");
  writeBytes(supp + "/backups/before_import_300_0f.db", "x");
  writeBytes(supp + "/backups/before_reset_200_cd.db", "x");
  writeBytes(supp + "/backups/custom_400_ee.db", "x");
  writeBytes(supp + "/backups/automatic_notime.db", "x");
  writeBytes(supp + "/backups/automatic_500_AB.db", "x");
  writeBytes(supp + "/backups/automatic_600_ab.db.partial", "x");
  const auto copies = await(repo->recoverySnapshots());
  ASSERT_EQ(copies.size(), 4);
  // Order follows the number in the name, here 400, 300, 200, 100, and not the file times. An
  // unfamiliar prefix such as "custom" is still listed and gets the automatic reason.
  EXPECT_EQ(QFileInfo(copies[0].path).fileName(), "custom_400_ee.db");
  EXPECT_EQ(copies[0].reason, RecoveryReason::automatic);
  EXPECT_EQ(copies[1].reason, RecoveryReason::beforeImport);
  // The number is read as microseconds since the epoch.
  EXPECT_EQ(copies[1].createdAt, DateTime::fromMicrosecondsSinceEpoch(300));
  EXPECT_EQ(copies[2].reason, RecoveryReason::beforeReset);
  EXPECT_EQ(toString(copies[2].reason), "RecoveryReason.beforeReset");
}

// An export holds the user's library and history: it is written where only the user can list
// or read it, in the user's own cache folder, never in the machine-wide temporary folder.
TEST_F(RepositoryTest, ExportWritesAValidatedFileUnderItsSafeNameThatOnlyTheUserCanRead) {
  addPlaylist("Mix: a/b?", {"p::1"});
  // Made by an older version, open to everyone.
  QDir().mkpath(root + "/cache/corvane_exports");
  QFile::setPermissions(root + "/cache/corvane_exports",
                        QFileDevice::Permissions(0x7755));  // rwxr-xr-x, in Qt's bits
  const QString whole = await(repo->exportBackup(std::nullopt));
  EXPECT_TRUE(QFileInfo(whole).fileName().startsWith("Corvane_Backup_"));
  EXPECT_EQ(BackupDocument::decode(QString::fromUtf8(readBytes(whole))).kind(), "backup");
  // The slash in the playlist name acts as a path separator, which leaves "b?", and the question
  // mark is replaced by an underscore. A name can therefore not lead out of the export folder.
  const QString one = await(repo->exportBackup(QString("Mix: a/b?")));
  // Only the last path component of the name is kept.
  EXPECT_TRUE(QFileInfo(one).fileName().startsWith("b__")) << one.toStdString();
  EXPECT_EQ(QFileInfo(one).absolutePath(), root + "/cache/corvane_exports");
  EXPECT_EQ(failure([&] { await(repo->exportBackup(QString("Nope"))); }), "Playlist not found: Nope");
  // Both exports are finished by now, so no temporary name may remain.
  for (const auto& name : QDir(root + "/cache/corvane_exports").entryList(QDir::Files)) {
    EXPECT_FALSE(name.endsWith(".partial"));
  }
  const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                      QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
  const QFileInfo folder(root + "/cache/corvane_exports");
  EXPECT_EQ(folder.permissions() & others, QFileDevice::Permissions());
  // The owner keeps all three rights. Without the execute right on the folder its files could not
  // be opened, even by the owner.
  EXPECT_TRUE(folder.permissions().testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ExeOwner));
  for (const QString& file : {whole, one}) {
    SCOPED_TRACE(file.toStdString());
    EXPECT_EQ(QFileInfo(file).permissions() & others, QFileDevice::Permissions());
  }
}

TEST_F(RepositoryTest, CleanUpRemovesInterruptedWorkAndTheExportsOfEarlierRuns) {
  // Below staging, entries whose names begin with "snapshot_" are removed with their contents,
  // while "keep" stays. Among the backups, the unfinished copy goes and the complete one of the
  // same name stays.
  writeBytes(supp + "/import_staging/snapshot_abc/x.db", "x");
  writeBytes(supp + "/import_staging/snapshot_live_q/current.db", "x");
  writeBytes(supp + "/import_staging/keep/x", "x");
  writeBytes(supp + "/backups/automatic_1_ab.db.partial", "x");
  writeBytes(supp + "/backups/automatic_1_ab.db", "x");
  writeBytes(root + "/cache/corvane_exports/old.json", "x");
  writeBytes(root + "/cache/corvane_exports/new.json", "x");
  {
    // Qt changes the time of an open file only, and the block closes it again before the clean-up
    // runs. One export is eight days old and the other new; both must go, so age plays no part.
    QFile old(root + "/cache/corvane_exports/old.json");
    old.open(QIODevice::ReadWrite);
    old.setFileTime(QDateTime::currentDateTime().addDays(-8), QFileDevice::FileModificationTime);
  }
  await(repo->cleanInterruptedWork());
  EXPECT_EQ(staging(), QStringList{"keep"});
  EXPECT_EQ(snapshots(), QStringList{"automatic_1_ab.db"});
  EXPECT_EQ(QDir(root + "/cache/corvane_exports").entryList(QDir::Files), QStringList{});
}

TEST_F(RepositoryTest, LibraryRecoveryFromTheLiveDatabaseReadsACopy) {
  addPlaylist("Road", {"p::1"});
  addTrack("p::lonely");
  writeBytes(root + "/docs/corvaneBackup/corvane_backup_dbv3.db", "x");
  const auto sources = await(repo->libraryRecoverySources());
  QStringList paths;
  for (const auto& s : sources) paths << s.path;
  EXPECT_TRUE(paths.contains(database->path()));
  EXPECT_TRUE(paths.contains(root + "/docs/corvaneBackup/corvane_backup_dbv3.db"));
  // A path is accepted only if it is among the sources found, so a caller cannot pass any file it
  // likes.
  EXPECT_EQ(failure([&] { await(repo->prepareLibraryRecovery(root + "/elsewhere.db")); }),
            "Recovery source is no longer available.");
  // The track outside every playlist is counted too, which gives two. Although the live database
  // is the source, it is read through a staged copy that is gone afterwards.
  const LibraryRecoveryPlan plan = await(repo->prepareLibraryRecovery(database->path()));
  EXPECT_EQ(plan.document.trackCount(), 2);
  EXPECT_TRUE(staging().isEmpty());
  const auto counters = await(repo->recoverLibrary(plan));
  // Everything is there already except the playlist of orphans.
  EXPECT_EQ(counters.value("addedPlaylists"), 1);
  EXPECT_EQ(snapshots("before_import_").size(), 1);
}

TEST_F(RepositoryTest, OperationsRunOneAfterTheOtherInCallOrder) {
  QStringList order;
  // The pause gives an export that did not wait its turn time to finish before "maintenance end"
  // is noted.
  auto slow = [&]() -> QCoro::Task<> {
    order << "maintenance start";
    auto pause = QCoro::sleepFor(std::chrono::milliseconds(20));
    co_await std::move(pause);
    order << "maintenance end";
  };
  auto first = repo->runMaintenance(slow);
  // The captures live in the lambda object and not in the coroutine, so this object must outlive
  // the task it starts.
  auto exportBody = [&]() -> QCoro::Task<> {
    auto exported = repo->exportBackup(std::nullopt);
    co_await std::move(exported);
    order << "export";
  };
  auto second = exportBody();
  // The later task is awaited first. It can complete only when the queue has run the maintenance,
  // so the order comes from the repository and not from the test.
  await(std::move(second));
  await(std::move(first));
  EXPECT_EQ(order, (QStringList{"maintenance start", "maintenance end", "export"}));
}

}  // namespace
}  // namespace corvane::app::backup
