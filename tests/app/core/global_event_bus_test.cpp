/*
 * Checks the texts of the app's errors and their path through the single GlobalEventBus: emitError
 * logs an error at once and queues it, and listeners receive it when the event loop runs. A
 * listener lives as long as the QObject it is bound to. The bus is shared by all tests here, so
 * each uses local contexts and drains the events before it reads results.
 */
#include "app/core/events/global_event_bus.h"

#include <gtest/gtest.h>

#include <QObject>

#include "tests/app/core/core_test_support.h"

namespace corvane::app {
namespace {

TEST(AppErrors, RenderTheirTexts) {
  struct Case {
    AppErrorPtr error;
    QString text;
  };
  // An absent media id leaves the bracket out, while an empty one still prints "(mediaId: )", so
  // the two cases stay distinct.
  const Case cases[] = {
      {std::make_shared<PluginNotLoadedError>("yt"), R"(Plugin "yt" is not loaded)"},
      {std::make_shared<PluginNotLoadedError>("yt", "yt::abc"),
       R"(Plugin "yt" is not loaded (mediaId: yt::abc))"},
      {std::make_shared<PluginNotLoadedError>("yt", ""),
       R"(Plugin "yt" is not loaded (mediaId: ))"},
      {std::make_shared<PluginErrorEvent>("sc", "timed out"), R"(Plugin "sc" error: timed out)"},
      {std::make_shared<MalformedMediaIdError>(" no:id "), R"(Malformed media ID: " no:id ")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error->toString(), c.text);
    EXPECT_EQ(QString::fromUtf8(c.error->what()), c.text);
  }
}

TEST(GlobalEventBus, DeliversEveryErrorAfterTheEmitterReturnsInOrderAndLogsIt) {
  testing::app();
  auto& bus = GlobalEventBus::instance();
  QObject first, second;
  QStringList seenFirst, seenSecond;
  bus.listen(&first, [&](const AppErrorPtr& e) { seenFirst << e->toString(); });
  bus.listen(&second, [&](const AppErrorPtr& e) { seenSecond << e->toString(); });

  testing::LogCapture log;
  bus.emitError(PluginErrorEvent("a", "x"));
  // An equal error is not merged with the one before it; the expected list holds it twice.
  bus.emitError(PluginErrorEvent("a", "x"));
  bus.emitError(MalformedMediaIdError("m"));
  // Nothing arrives while the emitting code still runs.
  EXPECT_TRUE(seenFirst.isEmpty());
  EXPECT_TRUE(log.contains(R"(GlobalEventBus: GlobalEventBus: Plugin "a" error: x)"))
      << log.lines().join('\n').toStdString();

  testing::drainEvents();
  const QStringList expected = {R"(Plugin "a" error: x)", R"(Plugin "a" error: x)",
                                R"(Malformed media ID: "m")"};
  EXPECT_EQ(seenFirst, expected);
  EXPECT_EQ(seenSecond, expected);
}

TEST(GlobalEventBus, ListenerGoneWithItsContextAndNothingKeptForLateListeners) {
  testing::app();
  auto& bus = GlobalEventBus::instance();
  // Sent and drained before the listener below is attached, which must therefore never see it.
  bus.emitError(MalformedMediaIdError("early"));
  testing::drainEvents();

  QStringList seen;
  {
    QObject context;
    bus.listen(&context, [&](const AppErrorPtr& e) { seen << e->toString(); });
    testing::drainEvents();
    EXPECT_TRUE(seen.isEmpty());
    bus.emitError(MalformedMediaIdError("heard"));
    testing::drainEvents();
  }
  // The context is destroyed by now, and with it the connection, so this error must not reach the
  // list.
  bus.emitError(MalformedMediaIdError("after"));
  testing::drainEvents();
  EXPECT_EQ(seen, QStringList{R"(Malformed media ID: "heard")"});
}

TEST(RequirePlugin, PassesLoadedIdsAndReportsEachRefusal) {
  testing::app();
  QObject context;
  QList<AppErrorPtr> seen;
  GlobalEventBus::instance().listen(&context, [&](const AppErrorPtr& e) { seen << e; });

  EXPECT_TRUE(requirePlugin("a", {"a", "b"}));
  // Ids compare case-sensitively, so "A" is refused although "a" is loaded.
  EXPECT_FALSE(requirePlugin("A", {"a", "b"}));
  EXPECT_FALSE(requirePlugin("a", {}));
  // The same refusal is reported again: three refusals give three events, and the accepted id
  // gives none.
  EXPECT_FALSE(requirePlugin("a", {}));
  testing::drainEvents();
  ASSERT_EQ(seen.size(), 3);
  for (const auto& e : seen) {
    auto notLoaded = std::dynamic_pointer_cast<const PluginNotLoadedError>(e);
    ASSERT_TRUE(notLoaded);
    EXPECT_FALSE(notLoaded->mediaId().has_value());
  }
  EXPECT_EQ(seen[1]->toString(), R"(Plugin "a" is not loaded)");
}

}  // namespace
}  // namespace corvane::app
