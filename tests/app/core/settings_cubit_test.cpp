/*
 * Checks how SettingsCubit turns stored rows into a SettingsState and back. A new holder starts
 * with placeholder values and loads the rows once the event loop runs; some rows are rewritten in
 * a normal form on the way. Setters store a value and publish the new state through stateChanged,
 * unless it equals the old one. The tests read rows through a SettingsDAO of their own, so they
 * see what was stored and not what the holder remembers. An optional backup check is run at the
 * start and when automatic backup is switched on.
 */
#include "app/blocs/settings/settings_cubit.h"

#include <gtest/gtest.h>

#include <QStandardPaths>

#include "app/services/db/dao/settings_dao.h"
#include "app/services/db/db_provider.h"
#include "tests/app/core/core_test_support.h"

namespace corvane::app {
namespace {

// A fresh database per case, filled with stored settings before the holder loads.
class SettingsCubitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::app();
    // Test mode moves Qt's settings and data locations away from the user's real ones.
    QStandardPaths::setTestModeEnabled(true);
    open();
  }
  void TearDown() override { close(); }
  void open() {
    dir = std::make_unique<corvane::testing::TempDir>();
    testing::await(db::DBProvider::init(testing::folderOf(*dir) + "/docs",
                                        testing::folderOf(*dir) + "/support"));
  }
  void close() {
    if (auto open = db::Database::getInstance(db::DBProvider::instanceName)) open->close();
    db::DBProvider::db = db::DbFuture();
  }
  // Gives an empty database in the middle of a test. Closing comes first because open() replaces
  // dir, and the old folder must not go while its database is in use.
  void reopen() {
    close();
    open();
  }
  db::SettingsDAO dao() const { return db::SettingsDAO(db::DBProvider::db); }
  void putStr(const QString& key, const QString& value) {
    testing::await(dao().putSettingStr(key, value));
  }
  std::optional<QString> str(const QString& key) {
    return testing::await(dao().getSettingStr(key));
  }
  std::optional<bool> boolean(const QString& key) {
    return testing::await(dao().getSettingBool(key));
  }
  // Loading is asynchronous: right after the constructor the state is still the placeholder, and
  // draining the events lets the load and its write-backs finish before a test looks at either.
  std::unique_ptr<SettingsCubit> loaded(SettingsCubit::AutoBackupCheck check = {}) {
    auto cubit = std::make_unique<SettingsCubit>(SettingsRepository(dao()), std::move(check));
    testing::drainEvents();
    EXPECT_TRUE(cubit->state().isLoaded);
    return cubit;
  }

  // Held by pointer so that open() can swap in a new folder within one test.
  std::unique_ptr<corvane::testing::TempDir> dir;
};

TEST_F(SettingsCubitTest, AnEmptyDatabaseLoadsTheDefaultsAndStoresThreeOfThem) {
  const SettingsState placeholder = SettingsState::initial();
  EXPECT_FALSE(placeholder.isLoaded);
  EXPECT_EQ(placeholder.countryCode, "US");
  EXPECT_TRUE(placeholder.autoBackup);
  EXPECT_TRUE(placeholder.lastFMScrobble);

  auto cubit = loaded();
  const SettingsState& s = cubit->state();
  const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  // Starting from the placeholder and changing five fields pins every other field too: the load
  // must leave them equal. Both switches go from on to off and the country from US to IN.
  SettingsState expected = placeholder;
  expected.isLoaded = true;
  expected.autoBackup = false;
  expected.lastFMScrobble = false;
  expected.countryCode = "IN";
  expected.downPath = downloads;
  EXPECT_EQ(s, expected);
  EXPECT_EQ(s.historyClearTime, "30");
  EXPECT_EQ(s.eqBandGains, QList<double>(10, 0.0));

  // These three rows were missing and are now written with the values the state shows.
  EXPECT_EQ(str("downloadPath"), downloads);
  EXPECT_EQ(str("streamQuality"), "High");
  EXPECT_EQ(str("crossfadeDuration"), "2");
  // The download quality and the country get their defaults in the state alone, and their rows
  // stay absent.
  EXPECT_EQ(str("downloadQuality"), std::nullopt);
  EXPECT_EQ(str("countryCode"), std::nullopt);
}

TEST_F(SettingsCubitTest, StoredFormsLoadNormalisedAndTheNormalFormIsWrittenBack) {
  struct Case {
    QString key;
    QString stored;
    // A predicate, because each case looks at a different field.
    std::function<bool(const SettingsState&)> loadedAs;
    std::optional<QString> storedAfter;  // what the row holds after the load
  };
  // Qualities and the crossfade are written back: "320 kbps" becomes "High", "20" is cut to 12 and
  // "-3" raised to 0, and text that is not a whole number, such as "5.5", gives 2. The other rows
  // keep their text even when it is read leniently or rejected: " de " loads as DE and stays " de
  // ", and "DEU" loads as IN and stays "DEU". The equaliser source must match "device" exactly, or
  // it loads as "builtin".
  const Case cases[] = {
      {"streamQuality", "320 kbps", [](auto& s) { return s.strmQuality == "High"; }, "High"},
      {"streamQuality", "medium", [](auto& s) { return s.strmQuality == "Medium"; }, "Medium"},
      {"streamQuality", "lossless", [](auto& s) { return s.strmQuality == "High"; }, "High"},
      {"downloadQuality", " 96KBPS ", [](auto& s) { return s.downQuality == "Low"; }, "Low"},
      {"crossfadeDuration", " 7 ", [](auto& s) { return s.crossfadeDuration == 7; }, "7"},
      {"crossfadeDuration", "20", [](auto& s) { return s.crossfadeDuration == 12; }, "12"},
      {"crossfadeDuration", "-3", [](auto& s) { return s.crossfadeDuration == 0; }, "0"},
      {"crossfadeDuration", "abc", [](auto& s) { return s.crossfadeDuration == 2; }, "2"},
      {"crossfadeDuration", "5.5", [](auto& s) { return s.crossfadeDuration == 2; }, "2"},
      {"countryCode", " de ", [](auto& s) { return s.countryCode == "DE"; }, " de "},
      {"countryCode", "D3E", [](auto& s) { return s.countryCode == "DE"; }, "D3E"},
      {"countryCode", "DEU", [](auto& s) { return s.countryCode == "IN"; }, "DEU"},
      {"countryCode", "", [](auto& s) { return s.countryCode == "IN"; }, ""},
      {"eqSource", "Device", [](auto& s) { return s.eqSource == "builtin"; }, "Device"},
      {"eqSource", "device", [](auto& s) { return s.eqSource == "device"; }, "device"},
      {"chartShowMap", R"({"Top 50":false,"Hot":true})",
       [](auto& s) {
         return s.chartMap == QMap<QString, bool>{{"Top 50", false}, {"Hot", true}};
       },
       R"({"Top 50":false,"Hot":true})"},
      {"chartShowMap", "[true]", [](auto& s) { return s.chartMap.isEmpty(); }, "[true]"},
      {"resolverPriority", R"(["b","a"])",
       [](auto& s) {
         return s.resolverPriority == QStringList{"b", "a"};
       },
       R"(["b","a"])"},
      {"lyricsPriority", "[1]", [](auto& s) { return s.lyricsPriority.isEmpty(); }, "[1]"},
      {"lyricsPriority", "not json", [](auto& s) { return s.lyricsPriority.isEmpty(); },
       "not json"},
      {"eqBandGains", "[1,2,3,4,5,6,7,8,9,-10.5]",
       [](auto& s) { return s.eqBandGains == QList<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, -10.5}; },
       "[1,2,3,4,5,6,7,8,9,-10.5]"},
      {"autoHistoryCleanupTime", "0", [](auto& s) { return s.historyClearTime == "0"; }, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.key + " = " + c.stored).toStdString());
    // Each case needs its own database, or the rows of the cases before it would load as well.
    reopen();
    putStr(c.key, c.stored);
    auto cubit = loaded();
    EXPECT_TRUE(c.loadedAs(cubit->state()));
    EXPECT_EQ(str(c.key), c.storedAfter);
  }
}

TEST_F(SettingsCubitTest, EqualiserGainsOfTheWrongShapeLoadAsTenZeros) {
  struct Case {
    QString stored;
    bool logged;
  };
  // Only text that cannot be decoded as a list of numbers is logged. Nine valid numbers are a
  // proper list of the wrong length and become zeros without a log line.
  const Case cases[] = {{"[1,2,3,4,5,6,7,8,9]", false},
                        {R"([1,2,3,4,5,6,7,8,9,"x"])", true},
                        {R"({"a":1})", true},
                        {"[1,2", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.toStdString());
    reopen();
    putStr("eqBandGains", c.stored);
    // Capturing starts before the holder is made, since the line is written during its load.
    testing::LogCapture log;
    auto cubit = loaded();
    // The gains are taken whole or not at all: nine good numbers followed by "x" still give ten
    // zeros.
    EXPECT_EQ(cubit->state().eqBandGains, QList<double>(10, 0.0));
    const bool hasLine = std::any_of(log.lines().begin(), log.lines().end(), [](const QString& l) {
      return l.startsWith("SettingsCubit: Failed to decode EQ gains: ");
    });
    EXPECT_EQ(hasLine, c.logged) << log.lines().join('\n').toStdString();
  }
}

TEST_F(SettingsCubitTest, SettersStoreAndPublish) {
  auto cubit = loaded();
  QList<SettingsState> published;
  QObject::connect(cubit.get(), &SettingsCubit::stateChanged,
                   [&](const SettingsState& s) { published << s; });

  // The call is not awaited, yet the state already holds 14 when it returns.
  cubit->setCrossfadeDuration(14);
  EXPECT_EQ(cubit->state().crossfadeDuration, 14);
  cubit->setChartShow("Top 50", false);
  cubit->setChartShow("Hot", true);
  cubit->setEqSource("device");
  // With its capital letter this is not "device", so it turns the source back to "builtin" and
  // counts as a change.
  cubit->setEqSource("Device");
  // "256kbps" is "High", as loaded: an equal state is not published again.
  cubit->setStrmQuality("256kbps");
  cubit->setResolverPriority({"yt", "sc"});
  cubit->setEqBandGains({1.5, 0, 0, 0, 0, 0, 0, 0, 0, -2});
  cubit->setLastFMExpore(true);
  testing::await(cubit->setAutoPlay(false));
  // The same value again publishes nothing.
  cubit->setEqSource("anything");
  // Most setters above were not awaited, so their writes have to finish before the rows are read.
  testing::drainEvents();

  // One for the crossfade, two for the charts, two for the equaliser source, and one each for
  // resolvers, gains, the picks switch and autoplay make nine. The stream quality and the last
  // source change nothing.
  EXPECT_EQ(published.size(), 9);
  const SettingsState& s = cubit->state();
  EXPECT_EQ(s.chartMap, (QMap<QString, bool>{{"Top 50", false}, {"Hot", true}}));
  EXPECT_EQ(s.eqSource, "builtin");
  EXPECT_EQ(s.strmQuality, "High");
  EXPECT_TRUE(s.lFMPicks);
  EXPECT_FALSE(s.autoPlay);
  EXPECT_TRUE(s.isLoaded);

  EXPECT_EQ(str("crossfadeDuration"), "14");
  // Keys are stored in sorted order, so "Hot" comes first although it was set second.
  EXPECT_EQ(str("chartShowMap"), R"({"Hot":true,"Top 50":false})");
  EXPECT_EQ(str("eqSource"), "builtin");
  EXPECT_EQ(str("streamQuality"), "High");
  EXPECT_EQ(str("resolverPriority"), R"(["yt","sc"])");
  EXPECT_EQ(str("eqBandGains"), "[1.5,0,0,0,0,0,0,0,0,-2]");
  // The row keys differ from the field names here: lFMPicks is stored as "lastFMUIPicks" and
  // autoPlay as "autoPlaySimilarItems".
  EXPECT_EQ(boolean("lastFMUIPicks"), true);
  EXPECT_EQ(boolean("autoPlaySimilarItems"), false);

  // The next load clamps what the setter stored unclamped.
  testing::await(cubit->reloadSettings());
  EXPECT_EQ(cubit->state().crossfadeDuration, 12);
  testing::drainEvents();
  EXPECT_EQ(str("crossfadeDuration"), "12");
}

TEST_F(SettingsCubitTest, TheAutomaticBackupIsCheckedAtStartAndWhenSwitchedOn) {
  int checks = 0;
  bool publishedBeforeCheck = false;
  // Still null while loaded() runs the first check, which is why the check tests it before use.
  SettingsCubit* holder = nullptr;
  auto cubit = loaded([&]() -> QCoro::Task<> {
    ++checks;
    // Records the state at the moment of the check, to show that the switch is published before
    // the check begins.
    if (holder) publishedBeforeCheck = holder->state().autoBackup;
    co_return;
  });
  holder = cubit.get();
  EXPECT_EQ(checks, 1);
  testing::await(cubit->setAutoBackup(false));
  // Switching the backup off runs no check.
  EXPECT_EQ(checks, 1);
  testing::await(cubit->setAutoBackup(true));
  EXPECT_EQ(checks, 2);
  EXPECT_TRUE(publishedBeforeCheck);
  EXPECT_EQ(boolean("autoBackup"), true);
}

TEST_F(SettingsCubitTest, AFailingBackupCheckIsLoggedAndAClosedHolderPublishesNothing) {
  testing::LogCapture log;
  auto cubit = std::make_unique<SettingsCubit>(SettingsRepository(dao()), []() -> QCoro::Task<> {
    throw std::runtime_error("disk full");
    // Never reached, but it makes the lambda a coroutine, so the exception is carried by the task.
    // Without it the lambda would be a plain function that throws straight at its caller.
    co_return;
  });
  // Closed before the event loop runs, so the load meets a closed holder and isLoaded stays false,
  // while the failing check is still logged.
  cubit->close();
  testing::drainEvents();
  EXPECT_FALSE(cubit->state().isLoaded);
  EXPECT_TRUE(log.contains("SettingsCubit: Auto-backup check failed:  disk full"))
      << log.lines().join('\n').toStdString();
}

}  // namespace
}  // namespace corvane::app
