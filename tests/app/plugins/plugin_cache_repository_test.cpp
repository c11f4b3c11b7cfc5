#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include <QWidget>

#include "app/platform/app_lifecycle.h"
#include "app/services/cache/plugin_cache_codec.h"
#include "app/services/cache/plugin_cache_repository.h"
#include "app/services/desktop_window.h"
#include "tests/app/plugins/plugin_test_support.h"

namespace corvane::app::plugins {
namespace {

using namespace testing;
using bridge::ChartSummary;
using Charts = QList<ChartSummary>;

Charts charts(const char* id) {
  return {ChartSummary(QString::fromUtf8(id), QStringLiteral("Top"), std::nullopt, std::nullopt)};
}

std::function<QCoro::Task<Charts>(QString)> decoder() { return &decodeChartListCacheAsync; }

class PluginCacheRepositoryTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    auto dao = db::CacheDAO(db);
    store = std::make_shared<PluginCacheStore>();
    writer = std::make_shared<PluginCacheWriter>(dao);
    cache = std::make_unique<PluginCacheRepository>(dao, store, writer);
    cache->now = [this] { return clock; };
  }
  void putChart(const char* key, const char* id) {
    cache->put(QString::fromUtf8(key), charts(id), CacheType::chartList,
               encodeChartListCache(charts(id)));
  }
  PluginCacheRepository::Cached<Charts> read(const char* key, std::chrono::seconds staleAfter,
                                             CacheType type = CacheType::chartList) {
    return await(
        cache->getCachedWithStaleness<Charts>(QString::fromUtf8(key), staleAfter, decoder(), type));
  }

  CacheTime clock = CacheTime::fromMillisecondsSinceEpoch(1'800'000'000'000);
  std::shared_ptr<PluginCacheStore> store;
  std::shared_ptr<PluginCacheWriter> writer;
  std::unique_ptr<PluginCacheRepository> cache;
};

TEST_F(PluginCacheRepositoryTest, MemoryHitsAreStaleOnlyPastTheirPeriod) {
  putChart("chart_list::p", "c1");
  clock = clock.addSeconds(100);
  auto exactly = read("chart_list::p", std::chrono::seconds(100));
  EXPECT_FALSE(exactly.isStale);
  ASSERT_TRUE(exactly.value);
  EXPECT_EQ(exactly.value->at(0).id(), QStringLiteral("c1"));
  clock = clock.addMicroseconds(1);
  EXPECT_TRUE(read("chart_list::p", std::chrono::seconds(100)).isStale);
  // Asked with another kind: not in that memory map, and not in the table yet.
  const auto other = read("chart_list::p", std::chrono::seconds(100), CacheType::sections);
  EXPECT_TRUE(other.isStale);
  EXPECT_FALSE(other.value);
}

TEST_F(PluginCacheRepositoryTest, TheTableAnswersAfterMemoryIsCleared) {
  putChart("chart_list::p", "c1");
  putChart("chart_list::p", "c2");
  EXPECT_EQ(writer->pendingCount(), 1);
  await(writer->flushNow());
  EXPECT_EQ(writer->pendingCount(), 0);
  cache->didHaveMemoryPressure();
  EXPECT_EQ(store->map(CacheType::chartList).size(), 0);
  // The row carries the wall clock's time of writing; the second value replaced the first.
  clock = CacheTime::now();
  const auto fromTable = read("chart_list::p", std::chrono::seconds(28800));
  ASSERT_TRUE(fromTable.value);
  EXPECT_EQ(fromTable.value->at(0).id(), QStringLiteral("c2"));
  EXPECT_FALSE(fromTable.isStale);
  EXPECT_EQ(store->map(CacheType::chartList).size(), 1);

  // A row without a time of writing is stale; an empty value is a miss.
  await(db::CacheDAO(db).putCache(QStringLiteral("chart_list::old"),
                                  encodeChartListCache(charts("o"))));
  await(db::CacheDAO(db).putCache(QStringLiteral("chart_list::empty"), QString()));
  clock = clock.addSeconds(2);
  const auto old = read("chart_list::old", std::chrono::seconds(1));
  EXPECT_TRUE(old.isStale);
  EXPECT_TRUE(old.value);
  EXPECT_TRUE(read("chart_list::empty", std::chrono::seconds(1)).isStale);
  EXPECT_FALSE(read("chart_list::empty", std::chrono::seconds(1)).value);
  // A broken row fails the read.
  await(db::CacheDAO(db).putCache(QStringLiteral("chart_list::broken"), QStringLiteral("{}")));
  EXPECT_ANY_THROW(read("chart_list::broken", std::chrono::seconds(1)));
}

TEST_F(PluginCacheRepositoryTest, ABurstOfTenKeysIsWrittenAtOnce) {
  for (int i = 0; i < 9; ++i) putChart(QStringLiteral("k%1").arg(i).toUtf8().constData(), "c");
  EXPECT_EQ(writer->pendingCount(), 9);
  putChart("k9", "c");
  EXPECT_EQ(writer->pendingCount(), 0);  // taken by the flush before its first wait
  ASSERT_TRUE(waitUntil(
      [&] { return await(db::CacheDAO(db).getCacheByPrefix(QStringLiteral("k"))).size() == 10; }));
}

// The app's end waits for the cache's writes only so long: a database that never answers does
// not hold the exit.
TEST_F(PluginCacheRepositoryTest, TheEndsWaitForAWriteThatCannotStartHasItsBound) {
  db::DbFuture never = db::DbFuture::pending();
  PluginCacheWriter stuck{db::CacheDAO(never)};
  stuck.schedule(QStringLiteral("k"), QStringLiteral("v"));
  EXPECT_FALSE(stuck.finish(std::chrono::milliseconds(1)));
  EXPECT_EQ(stuck.pendingCount(), 0);
  EXPECT_EQ(stuck.writingCount(), 1);
  // The write fails once its database does; nothing is left waiting.
  app::testing::LogCapture log;
  never.fail(std::make_exception_ptr(std::runtime_error("never opened")));
  EXPECT_EQ(stuck.writingCount(), 0);
  EXPECT_TRUE(stuck.finish(std::chrono::milliseconds(1)));
}

// The app is paused when its window goes to the tray or is minimised: memory keeps the newest
// half and the waiting writes go out at once.
TEST_F(PluginCacheRepositoryTest, TheWindowGoingToTheTrayOrMinimisedTrimsAndFlushes) {
  const auto rows = [&] {
    return await(db::CacheDAO(db).getCacheByPrefix(QStringLiteral("chart_list::"))).size();
  };
  QWidget window;
  DesktopWindow::setWindow(&window);
  await(DesktopWindow::show());
  for (const char* key : {"chart_list::1", "chart_list::2", "chart_list::3", "chart_list::4"})
    putChart(key, "c");
  await(DesktopWindow::hide());
  EXPECT_EQ(store->map(CacheType::chartList).size(), 2);
  EXPECT_TRUE(store->map(CacheType::chartList).contains(QStringLiteral("chart_list::4")));
  EXPECT_EQ(writer->pendingCount(), 0);
  ASSERT_TRUE(waitUntil([&] { return rows() == 4; }));

  await(DesktopWindow::show());
  for (const char* key : {"chart_list::5", "chart_list::6", "chart_list::7"}) putChart(key, "c");
  EXPECT_EQ(store->map(CacheType::chartList).size(), 5);
  window.showMinimized();
  EXPECT_EQ(store->map(CacheType::chartList).size(), 2);
  EXPECT_EQ(writer->pendingCount(), 0);
  ASSERT_TRUE(waitUntil([&] { return rows() == 7; }));
  // Coming back is no pause.
  await(DesktopWindow::show());
  putChart("chart_list::8", "c");
  EXPECT_EQ(store->map(CacheType::chartList).size(), 3);
  EXPECT_EQ(writer->pendingCount(), 1);
  DesktopWindow::resetForTesting();
}

// The kernel reports pressure as urgent data on its file; a socket's urgent byte stands for it.
TEST_F(PluginCacheRepositoryTest, MemoryPressureEmptiesMemoryAndKeepsTheWaitingWrites) {
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  auto& lifecycle = platform::AppLifecycle::instance();
  lifecycle.watchMemoryPressure(platform::MemoryPressureWatcher::overDescriptor(ends[0]));
  putChart("chart_list::a", "c");
  putChart("chart_list::b", "c");
  ASSERT_EQ(::send(ends[1], "!", 1, MSG_OOB), 1);
  ASSERT_TRUE(waitUntil([&] { return store->map(CacheType::chartList).size() == 0; }));
  char urgent = 0;
  EXPECT_EQ(::recv(ends[0], &urgent, 1, MSG_OOB), 1);
  EXPECT_EQ(writer->pendingCount(), 2);
  lifecycle.watchMemoryPressure(nullptr);
  ::close(ends[1]);
}

TEST(MemoryPressureWatcher, ArmsItsTriggerOnTheFileWhereThereIsOne) {
  using platform::MemoryPressureWatcher;
  corvane::testing::TempDir dir;
  const auto fake = dir / "memory";
  ASSERT_EQ(::mkfifo(fake.c_str(), 0600), 0);
  const int reader = ::open(fake.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  {
    MemoryPressureWatcher watcher(q(fake));
    EXPECT_TRUE(watcher.isActive());
    char text[64] = {};
    const auto n = ::read(reader, text, sizeof text);
    // The trigger goes with its terminating zero, as the kernel reads it.
    EXPECT_EQ(std::string(text, n > 0 ? n : 0), std::string("some 150000 1000000") + '\0');
  }
  ::close(reader);

  LogCapture log;
  EXPECT_FALSE(MemoryPressureWatcher(q(dir / "absent")).isActive());
  EXPECT_EQ(log.lines().filter("Memory pressure notifications unavailable").size(), 1);
}

// Why the kernel takes no pressure trigger from this process, or none when it takes one: a
// window of two seconds, the least any kernel that takes triggers from an ordinary user asks.
std::optional<std::string> kernelRefusesPressureTriggers() {
  const char* path = platform::MemoryPressureWatcher::systemPath;
  const int fd = ::open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return std::string(path) + " cannot be opened to arm a trigger: " + std::strerror(errno);
  const char probe[] = "some 150000 2000000";
  const bool armed = ::write(fd, probe, sizeof probe) == static_cast<ssize_t>(sizeof probe);
  const int error = errno;
  ::close(fd);
  if (armed) return std::nullopt;
  return std::string(
             "the kernel arms no trigger for this user (kernels before 6.5 take none "
             "without CAP_SYS_RESOURCE): ") +
         std::strerror(error);
}

TEST(MemoryPressureWatcher, ArmsItsTriggerOnTheKernelsFileWhereTheKernelTakesOne) {
  if (const auto refused = kernelRefusesPressureTriggers()) GTEST_SKIP() << *refused;
  EXPECT_TRUE(platform::MemoryPressureWatcher().isActive());
}

TEST(PluginCacheStore, EachKindDropsItsLeastRecentlyUsedKey) {
  PluginCacheStore store;
  for (int i = 0; i < 8; ++i) store.put(QString::number(i), i, CacheType::chart);
  EXPECT_TRUE(store.getWithAge<int>(CacheType::chart, QStringLiteral("0")));  // 0 is now the newest
  store.put(QStringLiteral("8"), 8, CacheType::chart);
  EXPECT_FALSE(store.map(CacheType::chart).contains(QStringLiteral("1")));
  EXPECT_TRUE(store.map(CacheType::chart).contains(QStringLiteral("0")));
  for (int i = 0; i < 6; ++i) store.put(QString::number(i), i, CacheType::sections);
  EXPECT_EQ(store.map(CacheType::sections).size(), 5);
  EXPECT_FALSE(store.map(CacheType::sections).contains(QStringLiteral("0")));
  EXPECT_FALSE(store.getWithAge<QString>(CacheType::sections, QStringLiteral("5")));  // not a text

  store.trimToHalf();
  EXPECT_EQ(store.map(CacheType::chart).size(), 4);
  EXPECT_EQ(store.map(CacheType::sections).size(), 2);
  EXPECT_TRUE(store.map(CacheType::sections).contains(QStringLiteral("5")));
}

}  // namespace
}  // namespace corvane::app::plugins
