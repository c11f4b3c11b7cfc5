/*
 * Exercises the settings, cache and plug-in storage DAOs, which are all key and value stores over
 * their own rows. The tests write through a DAO or put rows directly when they need a state such
 * as a past expiry, then read back through the DAO and check the collections. Text settings and
 * API tokens share one collection, so a write of one kind has to leave no trace of the other. Keys
 * are compared with case throughout.
 */
#include <gtest/gtest.h>

#include "app/services/db/dao/cache_dao.h"
#include "app/services/db/dao/plugin_storage_dao.h"
#include "app/services/db/dao/settings_dao.h"
#include "tests/app/db/dao_fixture.h"

namespace corvane::app::db {
namespace {

using testing::await;

class SettingsDAOTest : public testing::DaoTest {};

TEST_F(SettingsDAOTest, ReadsGiveTheStoredValueOrTheDefault) {
  SettingsDAO settings(db);
  await(settings.putSettingStr("empty", ""));
  await(settings.putSettingStr(" ", "blank name"));
  await(settings.putSettingStr("twice", "first"));
  await(settings.putSettingStr("twice", "second"));
  // An empty name is dropped without an error, while the single space above is a valid name.
  await(settings.putSettingStr("", "ignored"));
  await(settings.putSettingBool("off", false));
  // Text and boolean settings are stored apart, so "empty" holds "" as text and true as a boolean
  // at the same time.
  await(settings.putSettingBool("empty", true));

  struct Case {
    QString name;
    std::optional<QString> defaultValue;
    std::optional<QString> expected;
  };
  // The default applies only when no row exists: a stored "" wins over "d", while "TWICE" does not
  // find "twice" and falls back.
  const Case cases[] = {
      {"never", std::nullopt, std::nullopt}, {"never", "d", "d"}, {"empty", "d", ""},
      {" ", std::nullopt, "blank name"},     {"", "d", "d"},      {"TWICE", "d", "d"},
      {"twice", std::nullopt, "second"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    EXPECT_EQ(await(settings.getSettingStr(c.name, c.defaultValue)), c.expected);
  }
  EXPECT_EQ(await(settings.getSettingBool("off", true)), false);
  EXPECT_EQ(await(settings.getSettingBool("empty")), true);
  EXPECT_EQ(await(settings.getSettingBool("never")), std::nullopt);
  EXPECT_EQ(appSettingsStrDBs(database).filter().settingNameEqualTo("twice").count(), 1);
  EXPECT_EQ(appSettingsStrDBs(database).filter().settingNameEqualTo("").count(), 0);
}

TEST_F(SettingsDAOTest, ATextSettingOverAnApiTokenLeavesNoLifetimeOrStamp) {
  // A token keeps its lifetime in settingValue2 and its time of writing in lastUpdated, in the
  // same row a text setting uses. If they stayed behind, the plain text would later be judged by
  // the old token's lifetime.
  await(CacheDAO(db).putApiToken("lastFMKey", "token"));
  await(SettingsDAO(db).putSettingStr("lastFMKey", "plain"));
  auto row = appSettingsStrDBs(database).filter().settingNameEqualTo("lastFMKey").findFirst();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->settingValue, "plain");
  EXPECT_FALSE(row->settingValue2);
  EXPECT_FALSE(row->lastUpdated);
}

class CacheDAOTest : public testing::DaoTest {
 protected:
  // Bypasses the DAO so that an entry can start out expired and carry a blob.
  void putRow(const QString& key, std::optional<DateTime> ttl, QString value = "v") {
    write([&] {
      CacheEntryDB row;
      row.key = key;
      row.value = value;
      row.ttl = ttl;
      row.blob = "blob";
      cacheEntryDBs(database).put(row);
    });
  }
  // Bypasses the DAO to choose the stamp freely, including one in the future or none.
  void putToken(const QString& name, std::optional<QString> lifetime,
                std::optional<DateTime> written) {
    write([&] {
      AppSettingsStrDB row;
      row.settingName = name;
      row.settingValue = "secret";
      row.settingValue2 = lifetime;
      row.lastUpdated = written;
      appSettingsStrDBs(database).put(row);
    });
  }
};

TEST_F(CacheDAOTest, WritesReplaceTheEntryOfTheirKey) {
  CacheDAO cache(db);
  await(cache.putCache("", "nothing"));
  EXPECT_EQ(cacheEntryDBs(database).count(), 0);
  EXPECT_FALSE(await(cache.getCache("")));

  // The first row has an expiry and a blob, so their absence afterwards proves that putCache
  // replaces the whole entry and does not merge into it.
  putRow("k", DateTime::now().addSeconds(3600));
  const DateTime before = DateTime::now();
  await(cache.putCache("k", "second"));
  auto row = await(cache.getCache("k"));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->value, "second");
  EXPECT_FALSE(row->ttl);
  EXPECT_FALSE(row->blob);
  EXPECT_GE(*row->lastUpdated, before);
  EXPECT_EQ(cacheEntryDBs(database).count(), 1);

  // For a key given twice in one batch the last one wins: "a" ends as "3" with no expiry, and the
  // five seconds of its first item are lost.
  await(cache.putCacheBatch(
      {{"a", {"1", std::chrono::seconds(5)}}, {"b", {"2", {}}}, {"a", {"3", {}}}}));
  EXPECT_EQ(await(cache.getCacheValue("a")), "3");
  EXPECT_EQ(await(cache.getCacheValue("b")), "2");
  EXPECT_FALSE(await(cache.getCache("a"))->ttl);
  // The whole batch carries a single stamp.
  EXPECT_EQ(await(cache.getCache("a"))->lastUpdated, await(cache.getCache("b"))->lastUpdated);
}

TEST_F(CacheDAOTest, ExpiredEntriesAreDeletedWhenReadOrPurged) {
  CacheDAO cache(db);
  putRow("old", DateTime::now().addSeconds(-1));
  putRow("older", DateTime::now().addSeconds(-100));
  putRow("fresh", DateTime::now().addSeconds(100));
  putRow("forever", std::nullopt);

  EXPECT_EQ(await(cache.getCacheByPrefix("old")).size(), 2);  // prefix reads ignore expiry
  testing::LogCapture log;
  // Reading an expired entry removes its row, which leaves just "older" for the purge below to
  // count.
  EXPECT_FALSE(await(cache.getCache("old")));
  EXPECT_TRUE(log.contains("CacheDAO: Cache miss (expired): old"));
  EXPECT_FALSE(cacheEntryDBs(database).filter().keyEqualTo("old").findFirst());
  EXPECT_EQ(await(cache.getCacheValue("fresh")), "v");

  EXPECT_EQ(await(cache.purgeExpiredCache()), 1);
  EXPECT_TRUE(log.contains("CacheDAO: Purged 1 expired cache entries"));
  const int lines = log.lines().size();
  EXPECT_EQ(await(cache.purgeExpiredCache()), 0);
  // A purge that finds nothing writes no log line.
  EXPECT_EQ(log.lines().size(), lines);
  EXPECT_EQ(cacheEntryDBs(database).count(), 2);
}

TEST_F(CacheDAOTest, PrefixReadsComeInKeyOrderUpToTheLimit) {
  CacheDAO cache(db);
  CacheBatch batch;
  // Written from the highest number down, so an ordered result cannot be a by-product of insertion
  // order. The keys are equally long, which makes text order the same as number order.
  for (int i = 119; i >= 0; --i) {
    batch.push_back({QStringLiteral("scrobbleq:lastfm:%1-%2")
                         .arg(1700000000000ll + i, 12, 10, QChar('0'))
                         .arg(i, 6, 10, QChar('0')),
                     {QString::number(i), {}}});
  }
  batch.push_back({"SCROBBLEQ:lastfm:x", {"other case", {}}});
  batch.push_back({"scrobble", {"shorter", {}}});
  await(cache.putCacheBatch(batch));

  const auto limited = await(cache.getCacheByPrefix("scrobbleq:lastfm:", 50));
  ASSERT_EQ(limited.size(), 50);
  EXPECT_EQ(limited.front().value, "0");
  EXPECT_EQ(limited.back().value, "49");
  const auto all = await(cache.getCacheByPrefix("scrobbleq:lastfm:"));
  ASSERT_EQ(all.size(), 120);
  for (int i = 1; i < all.size(); ++i) EXPECT_LT(all[i - 1].key, all[i].key);
  // An empty prefix matches everything: the 120 numbered keys and the two odd ones.
  EXPECT_EQ(await(cache.getCacheByPrefix("")).size(), 122);

  await(cache.removeCacheKeys({}));
  await(cache.removeCacheKeys({"scrobble", "not there", all[0].key}));
  // Of the 121 keys that start with "scrobble", two were removed and the unknown one was ignored.
  // "SCROBBLEQ:lastfm:x" differs in case and is not counted.
  EXPECT_EQ(await(cache.getCacheByPrefix("scrobble")).size(), 119);
}

TEST_F(CacheDAOTest, ApiTokensLiveUntilThirtySecondsBeforeTheirLifetimeEnds) {
  CacheDAO cache(db);
  const DateTime now = DateTime::now();
  struct Case {
    const char* name;
    std::optional<QString> lifetime;
    std::optional<DateTime> written;
    bool returned;
  };
  // With a lifetime of 3600 the limit is 3570 seconds: age 3569 passes and 3570 does not. The
  // "fresh" case therefore has one second to spare after now is taken. A lifetime of 30 leaves
  // nothing, and a stamp too far ahead is refused as well. A lifetime that is missing or not a
  // number means no expiry, but a numeric one without a stamp is refused.
  const Case cases[] = {
      {"fresh", "3600", now.addSeconds(-3569), true},
      {"stale", "3600", now.addSeconds(-3570), false},
      {"short", "30", now, false},
      {"from the future", "3600", now.addSeconds(3571), false},
      {"no stamp", "3600", std::nullopt, false},
      {"not a number", "soon", now.addSeconds(-999999), true},
      {"empty lifetime", "", now.addSeconds(-999999), true},
      {"no lifetime", std::nullopt, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    putToken(c.name, c.lifetime, c.written);
    EXPECT_EQ(await(cache.getApiToken(c.name)).has_value(), c.returned);
    // A refused token stays stored, unlike an expired cache entry, which is deleted on reading.
    EXPECT_TRUE(appSettingsStrDBs(database).filter().settingNameEqualTo(c.name).findFirst());
  }
  EXPECT_FALSE(await(cache.getApiToken("never stored")));

  await(SettingsDAO(db).putSettingStr("lastFMSession", "plain"));
  await(cache.putApiToken("lastFMSession", "token"));
  EXPECT_EQ(await(cache.getApiToken("lastFMSession")), "token");
  auto row = appSettingsStrDBs(database).filter().settingNameEqualTo("lastFMSession").findFirst();
  // Without a lifetime argument "0" is stored, and since the token was returned just above, that
  // does not mean it has already expired.
  EXPECT_EQ(row->settingValue2, "0");
  EXPECT_TRUE(row->lastUpdated);
}

class PluginStorageDaoTest : public testing::DaoTest {};

TEST_F(PluginStorageDaoTest, RowsAreKeyedByPluginIdSlashKey) {
  PluginStorageDao storage(db);
  await(storage.putEntry("p", "k", "1"));
  const DateTime first = await(storage.getEntry("p", "k"))->updatedAt;
  await(storage.putEntry("p", "k", "2"));
  await(storage.putEntry("q", "k", "3"));
  await(storage.putEntry("p", "a/b", "4"));
  // Both pairs join to "p/a/b", so this write replaces the value "4" and changes the row's plug-in
  // id to "p/a".
  await(storage.putEntry("p/a", "b", "5"));  // the same composite key as the line above

  EXPECT_EQ(await(storage.getEntry("p", "k"))->value, "2");
  EXPECT_GE(await(storage.getEntry("p", "k"))->updatedAt, first);
  EXPECT_EQ(await(storage.getEntry("p", "a/b"))->value, "5");
  EXPECT_EQ(await(storage.getEntry("p/a", "b"))->pluginId, "p/a");
  EXPECT_FALSE(await(storage.getEntry("p", "K")));
  QStringList values;
  for (const auto& e : await(storage.getAll())) values << e.value;
  EXPECT_EQ(values, (QStringList{"2", "3", "5"}));

  await(storage.deleteEntry("p", "missing"));
  testing::LogCapture log;
  // Clearing goes by the stored plug-in id and not by the start of the key, otherwise "p/a/b"
  // would be removed too.
  await(storage.clearPlugin("p"));
  await(storage.clearPlugin("nobody"));
  EXPECT_TRUE(log.contains("PluginStorageDao: Cleared storage for plugin: p"));
  EXPECT_TRUE(log.contains("PluginStorageDao: Cleared storage for plugin: nobody"));
  values.clear();
  for (const auto& e : await(storage.getAll())) values << e.value;
  EXPECT_EQ(values, (QStringList{"3", "5"}));  // "p/a" is another plug-in
}

}  // namespace
}  // namespace corvane::app::db
