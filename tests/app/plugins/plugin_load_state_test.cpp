#include <gtest/gtest.h>

#include "app/services/plugin/plugin_load_state_service.h"
#include "tests/app/plugins/plugin_test_support.h"

namespace corvane::app::plugins {
namespace {

using namespace testing;

class PluginLoadStateTest : public PluginTest {
 protected:
  db::SettingsDAO settings() const { return db::SettingsDAO(db); }
  std::optional<QString> stored() const {
    return await(settings().getSettingStr(PluginLoadStateService::settingKey));
  }
  void store(const QString& raw) const {
    await(settings().putSettingStr(PluginLoadStateService::settingKey, raw));
  }
};

TEST_F(PluginLoadStateTest, ReadsOnlyTheTextsOfAStoredArray) {
  PluginLoadStateService service(settings());
  EXPECT_TRUE(await(service.readAutoLoadPluginIds()).isEmpty());
  const struct {
    const char* raw;
    QStringList ids;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"{\"a\": 1}", {}},
      {"[not json", {}},
      {"[\" b \", \"\", \"a\", 3, \"a\", null]", {"b", "a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    store(QString::fromUtf8(c.raw));
    EXPECT_EQ(await(service.readAutoLoadPluginIds()).toList(), c.ids);
    EXPECT_EQ(stored(), QString::fromUtf8(c.raw));  // reading repairs nothing
  }
}

TEST_F(PluginLoadStateTest, WritesSortedCompactArrays) {
  PluginLoadStateService service(settings());
  store(QStringLiteral("[\"m\"]"));
  const auto after =
      await(service.addAutoLoadPluginIds({QStringLiteral(" z "), QStringLiteral("A"), QString()}));
  EXPECT_EQ(after.toList(), (QStringList{"m", "z", "A"}));
  EXPECT_EQ(stored(), QStringLiteral("[\"A\",\"m\",\"z\"]"));

  await(service.writeAutoLoadPluginIds(OrderedIdSet()));
  EXPECT_EQ(stored(), QStringLiteral("[]"));
  // Written as given: no trimming here.
  await(service.writeAutoLoadPluginIds(OrderedIdSet({QStringLiteral("b "), QStringLiteral("a")})));
  EXPECT_EQ(stored(), QStringLiteral("[\"a\",\"b \"]"));
}

TEST_F(PluginLoadStateTest, ConcurrentAdditionsFromSeveralInstancesAllLand) {
  PluginLoadStateService one(settings());
  PluginLoadStateService two(settings());
  auto a = SharedFuture<OrderedIdSet>::start(one.addAutoLoadPluginIds({QStringLiteral("a")}));
  auto b = SharedFuture<OrderedIdSet>::start(two.addAutoLoadPluginIds({QStringLiteral("b")}));
  auto w =
      SharedFuture<void>::start(one.writeAutoLoadPluginIds(OrderedIdSet({QStringLiteral("c")})));
  auto d = SharedFuture<OrderedIdSet>::start(two.addAutoLoadPluginIds({QStringLiteral("d")}));
  EXPECT_EQ(await(a.get()).toList(), QStringList{"a"});
  EXPECT_EQ(await(b.get()).toList(), (QStringList{"a", "b"}));
  await(w.get());
  EXPECT_EQ(await(d.get()).toList(), (QStringList{"c", "d"}));
  EXPECT_EQ(stored(), QStringLiteral("[\"c\",\"d\"]"));
}

TEST_F(PluginLoadStateTest, AFailedWriteFailsOnlyItsCaller) {
  PluginLoadStateService broken{db::SettingsDAO(db::DbFuture())};
  PluginLoadStateService service(settings());
  auto failing =
      SharedFuture<OrderedIdSet>::start(broken.addAutoLoadPluginIds({QStringLiteral("x")}));
  auto next =
      SharedFuture<OrderedIdSet>::start(service.addAutoLoadPluginIds({QStringLiteral("y")}));
  EXPECT_ANY_THROW(await(failing.get()));
  EXPECT_EQ(await(next.get()).toList(), QStringList{"y"});
}

}  // namespace
}  // namespace corvane::app::plugins
