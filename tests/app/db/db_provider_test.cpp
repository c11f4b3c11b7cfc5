#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "app/services/db/dao/settings_dao.h"
#include "app/services/db/db_errors.h"
#include "app/services/db/db_provider.h"
#include "tests/app/db/db_test_support.h"

namespace corvane::app::db {
namespace {

using testing::await;

class DBProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::app();
    supp = testing::folderOf(dir) + "/support";
    docs = testing::folderOf(dir) + "/documents";
  }
  void TearDown() override {
    DBProvider::cancelMaintenance();
    if (auto open = Database::getInstance(DBProvider::instanceName)) open->close();
    DBProvider::db = DbFuture();
  }
  void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  // A library with a setting, a track and a user playlist, then closed.
  void fillLibrary() {
    auto db = await(DBProvider::init(docs, supp));
    db->writeTxnSync([&] {
      AppSettingsStrDB s;
      s.settingName = "languageCode";
      s.settingValue = "de";
      appSettingsStrDBs(db).put(s);
      TrackDB t;
      t.mediaId = "p::1";
      trackDBs(db).put(t);
      PlaylistDB p("Mine");
      playlistDBs(db).put(p);
    });
    db->close();
    DBProvider::db = DbFuture();
  }
  QString request() const { return supp + "/reset_requested"; }
  QString snapshot(const QString& name) const { return supp + "/backups/" + name; }

  corvane::testing::TempDir dir;
  QString supp, docs;
};

TEST_F(DBProviderTest, InitOpensTheSharedDatabaseInTheSupportFolder) {
  auto db = await(DBProvider::init(docs, supp));
  EXPECT_EQ(DBProvider::appSuppDir, supp);
  EXPECT_EQ(DBProvider::appDocDir, docs);
  EXPECT_EQ(db->path(), supp + "/dbv3.db");
  EXPECT_TRUE(QFileInfo::exists(supp + "/dbv3.db"));
  EXPECT_EQ(await(DBProvider::openDB().get()), db);
  EXPECT_EQ(await(DBProvider::db.get()), db);
  EXPECT_EQ(playlistDBs(db).count(), 0);
}

TEST_F(DBProviderTest, AFailedOpenFailsInitAndTheNextOpenTriesAgain) {
  writeFile(supp, "a file where the folder should be");
  EXPECT_ANY_THROW(await(DBProvider::init(docs, supp)));
  QFile::remove(supp);
  EXPECT_NO_THROW(await(DBProvider::init(docs, supp)));
}

TEST_F(DBProviderTest, AValidResetRequestClearsTheLibraryAndRecreatesTheReservedPlaylists) {
  fillLibrary();
  writeFile(snapshot("before_reset_1_ab.db"), "snapshot bytes");
  writeFile(request(), R"({"version":1,"snapshot":"before_reset_1_ab.db","extra":true})");

  auto db = await(DBProvider::init(docs, supp));
  QStringList names;
  for (const auto& p : playlistDBs(db).filter().findAll()) {
    names << p.name;
    EXPECT_EQ(p.type, PlaylistTypeDB::userPlaylist);
  }
  EXPECT_EQ(names, (QStringList{"Liked", "_DOWNLOADS", "_LOCAL_MUSIC"}));
  EXPECT_EQ(trackDBs(db).count(), 0);
  EXPECT_EQ(await(SettingsDAO(DBProvider::db).getSettingStr("languageCode")), std::nullopt);
  EXPECT_FALSE(QFileInfo::exists(request()));
  EXPECT_TRUE(QFileInfo::exists(snapshot("before_reset_1_ab.db")));
}

TEST_F(DBProviderTest, AnInvalidRequestOrAMissingSnapshotStopsTheStartAndKeepsEverything) {
  fillLibrary();
  writeFile(snapshot("before_reset_1.db"), "snapshot bytes");
  writeFile(snapshot("before_reset_empty.db"), "");
  const QString invalid = "Invalid reset request. Database was preserved.";
  const QString missing = "Reset recovery snapshot is missing. Database was preserved.";
  struct Case {
    const char* request;
    QString message;  // empty: the JSON reader's own error
  };
  const Case cases[] = {
      {R"({"version":2,"snapshot":"before_reset_1.db"})", invalid},
      {R"({"version":"1","snapshot":"before_reset_1.db"})", invalid},
      {R"({"version":1})", invalid},
      {R"({"version":1,"snapshot":7})", invalid},
      {R"({"version":1,"snapshot":"../backups/before_reset_1.db"})", invalid},
      {R"({"version":1,"snapshot":"sub/before_reset_1.db"})", invalid},
      {R"({"version":1,"snapshot":"Before_reset_1.db"})", invalid},
      {R"({"version":1,"snapshot":"before_reset_1.sqlite"})", invalid},
      {R"([{"version":1,"snapshot":"before_reset_1.db"}])", invalid},
      {R"({"version":1,"snapshot":"before_reset_empty.db"})", missing},
      {R"({"version":1,"snapshot":"before_reset_gone.db"})", missing},
      {R"(not json)", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    writeFile(request(), c.request);
    try {
      await(DBProvider::init(docs, supp));
      ADD_FAILURE() << "init succeeded";
    } catch (const FormatError& e) {
      if (!c.message.isEmpty()) {
        EXPECT_EQ(e.message(), c.message);
      }
      EXPECT_NE(c.message, missing);
    } catch (const FileSystemError& e) {
      EXPECT_EQ(e.message(), c.message);
    }
    EXPECT_TRUE(QFileInfo::exists(request()));
    auto db = await(DBProvider::db.get());
    EXPECT_EQ(trackDBs(db).count(), 1);
    EXPECT_EQ(playlistDBs(db).count(), 1);
  }
}

class MaintenanceTest : public DBProviderTest {
 protected:
  void SetUp() override {
    DBProviderTest::SetUp();
    database = await(DBProvider::init(docs, supp));
  }
  void played(qint64 daysAgo) {
    database->writeTxnSync([&] {
      PlaybackHistoryDB row;
      row.playedAt = DateTime::now().addSeconds(-daysAgo * 86400 - 60);
      playbackHistoryDBs(database).put(row);
    });
  }
  DatabasePtr database;
};

TEST_F(MaintenanceTest, SchedulingEnsuresTheReservedPlaylistsAndArmsOneTimer) {
  int runs = 0;
  DBProvider::MaintenanceRunner runner = [&](DBProvider::MaintenanceTask) -> QCoro::Task<> {
    ++runs;
    co_return;
  };
  await(DBProvider::scheduleMaintenance(runner));
  QTimer* first = DBProvider::pendingMaintenance();
  ASSERT_NE(first, nullptr);
  await(DBProvider::scheduleMaintenance(runner));
  QTimer* timer = DBProvider::pendingMaintenance();
  ASSERT_NE(timer, nullptr);
  EXPECT_TRUE(timer->isSingleShot());
  EXPECT_EQ(timer->interval(), 30000);
  QStringList names;
  for (const auto& p : playlistDBs(database).filter().findAll()) names << p.name;
  EXPECT_EQ(names, (QStringList{"Liked", "_DOWNLOADS", "_LOCAL_MUSIC"}));

  timer->start(0);
  testing::drainEvents();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(DBProvider::pendingMaintenance(), nullptr);

  await(DBProvider::scheduleMaintenance(runner));
  DBProvider::cancelMaintenance();
  testing::drainEvents();
  EXPECT_EQ(DBProvider::pendingMaintenance(), nullptr);
  EXPECT_EQ(runs, 1);
}

TEST_F(MaintenanceTest, TheJobKeepsTheConfiguredDaysOfHistoryThirtyWhenUnset) {
  struct Case {
    std::optional<QString> setting;
    qint64 kept;  // of plays 5, 10, 40 and 400 days ago
  };
  const Case cases[] = {
      {std::nullopt, 2}, {"30", 2}, {"7", 1},  {"not a number", 2},
      {"", 2},           {"0", 4},  {"-3", 4}, {"365", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting.value_or("unset").toStdString());
    database->writeTxnSync([&] {
      playbackHistoryDBs(database).clear();
      appSettingsStrDBs(database).clear();
    });
    for (qint64 days : {5, 10, 40, 400}) played(days);
    if (c.setting)
      await(SettingsDAO(DBProvider::db).putSettingStr("autoHistoryCleanupTime", *c.setting));
    await(DBProvider::maintenanceJob());
    EXPECT_EQ(playbackHistoryDBs(database).count(), c.kept);
  }
}

TEST_F(MaintenanceTest, TheJobPurgesExpiredCacheAndSurplusSearchesAndLogsAFailure) {
  database->writeTxnSync([&] {
    CacheEntryDB expired;
    expired.key = "old";
    expired.ttl = DateTime::now().addSeconds(-1);
    cacheEntryDBs(database).put(expired);
    for (int i = 0; i < 103; ++i) {
      SearchHistoryDB s;
      s.query = QString::number(i);
      s.lastSearched = DateTime::fromMicrosecondsSinceEpoch(i);
      searchHistoryDBs(database).put(s);
    }
  });
  await(SettingsDAO(DBProvider::db).putSettingStr("autoHistoryCleanupTime", "0"));
  await(DBProvider::maintenanceJob());
  testing::drainEvents();
  EXPECT_EQ(cacheEntryDBs(database).count(), 0);
  EXPECT_EQ(searchHistoryDBs(database).count(), 100);

  // A failing step ends the run and is logged.
  testing::LogCapture log;
  DBProvider::MaintenanceRunner runner = [&](DBProvider::MaintenanceTask task) -> QCoro::Task<> {
    database->close();
    auto run = task();
    co_await std::move(run);
  };
  await(DBProvider::scheduleMaintenance(runner));
  DBProvider::pendingMaintenance()->start(0);
  testing::drainEvents();
  ASSERT_FALSE(log.lines().isEmpty());
  EXPECT_TRUE(log.lines().last().startsWith("DBProvider: Database maintenance failed"))
      << log.lines().last().toStdString();
}

}  // namespace
}  // namespace corvane::app::db
