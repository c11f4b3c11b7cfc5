#include "app/core/blocs/cubit.h"

#include <gtest/gtest.h>

#include <QList>
#include <QString>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <stdexcept>

#include "app/core/streams/streams.h"
#include "app/core/utils/settle.h"
#include "tests/app/core/core_test_support.h"

namespace corvane::app {
namespace {

class Holder : public Cubit<int> {
 public:
  explicit Holder(Publishing publishing) : Cubit(0, publishing) {}
  void set(int value) { emitState(value); }
};

TEST(StateHolder, EachPublishingHandsOutTheStatesItPromises) {
  testing::app();
  using Replay = Publishing::Replay;
  using Equal = Publishing::EqualStates;
  struct Case {
    const char* name;
    Publishing publishing;
    QList<int> insideListen;  // heard before listen() returns
    QList<int> insideEmit;    // heard before set(1), set(1), set(2) return
    QList<int> afterLoop;     // heard once the event loop has run
  };
  const Case cases[] = {
      {"current then changes", Publishing::currentThenChanges(), {0}, {0, 1, 2}, {0, 1, 2}},
      {"queued changes", Publishing::queuedChanges(), {}, {}, {1, 2}},
      {"queued, equal ones too",
       {Replay::newOnly, Delivery::queued, Equal::publish},
       {},
       {},
       {1, 1, 2}},
      {"direct, equal ones too",
       {Replay::newOnly, Delivery::direct, Equal::publish},
       {},
       {1, 1, 2},
       {1, 1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Holder holder(c.publishing);
    int signals = 0;
    QObject::connect(&holder, &StateHolderBase::stateChanged, [&] { ++signals; });
    QList<int> heard;
    auto subscription = holder.listen([&](const int& s) { heard << s; });
    EXPECT_EQ(heard, c.insideListen);
    holder.set(1);
    holder.set(1);
    holder.set(2);
    EXPECT_EQ(heard, c.insideEmit);
    // The signal is never queued, whatever the listeners get.
    EXPECT_EQ(signals, c.afterLoop.size() - c.insideListen.size());
    testing::drainEvents();
    EXPECT_EQ(heard, c.afterLoop);
    EXPECT_EQ(holder.state(), 2);
  }
}

TEST(StateHolder, NothingIsPublishedAfterCloseOrToACancelledSubscription) {
  testing::app();
  struct Case {
    const char* name;
    Publishing publishing;
    QList<int> kept;
    QList<int> cancelled;  // cancelled right after set(1)
  };
  const Case cases[] = {
      {"current then changes", Publishing::currentThenChanges(), {0, 1}, {0, 1}},
      // A queued value not yet delivered when its listener cancels is not delivered.
      {"queued changes", Publishing::queuedChanges(), {1}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Holder holder(c.publishing);
    QList<int> kept, cancelled;
    auto keep = holder.listen([&](const int& s) { kept << s; });
    auto cancel = holder.listen([&](const int& s) { cancelled << s; });
    holder.set(1);
    cancel.cancel();
    testing::drainEvents();
    holder.close();
    holder.set(2);
    testing::drainEvents();
    EXPECT_EQ(holder.state(), 1);
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(cancelled, c.cancelled);
  }
}

TEST(Broadcast, DirectListenersMayCancelOthersAndJoinWhileAValueIsDelivered) {
  Broadcast<int> values(Delivery::direct);
  QList<QString> heard;
  Subscription second;
  Subscription late;
  auto first = values.listen([&](const int& v) {
    heard << QStringLiteral("first %1").arg(v);
    second.cancel();
    if (!late.isActive()) {
      late = values.listen([&](const int& w) { heard << QStringLiteral("late %1").arg(w); });
    }
  });
  second = values.listen([&](const int& v) { heard << QStringLiteral("second %1").arg(v); });
  values.add(1);
  values.add(2);
  EXPECT_EQ(heard, (QList<QString>{"first 1", "first 2", "late 2"}));
  EXPECT_EQ(values.listenerCount(), 2);
}

TEST(ValueStream, HandsTheCurrentValueFirstAndStopsAfterClose) {
  ValueStream<QString> stream(QStringLiteral("a"));
  QStringList heard;
  auto subscription = stream.listen([&](const QString& v) { heard << v; });
  stream.add(QStringLiteral("a"));  // equal values are passed on
  stream.add(QStringLiteral("b"));
  stream.close();
  stream.add(QStringLiteral("c"));
  EXPECT_EQ(heard, (QStringList{"a", "a", "b"}));
  EXPECT_EQ(stream.value(), QStringLiteral("b"));
}

QCoro::Task<int> answer(bool fail) {
  if (fail) throw std::runtime_error("no answer");
  co_return 42;
}

QCoro::Task<int> startsBadly() { throw std::logic_error("before any task"); }

TEST(Settle, GivesTheValueOrTheErrorOfATaskAndOfItsStart) {
  const auto good = testing::await(settle(answer(false)));
  ASSERT_FALSE(good.failed());
  EXPECT_EQ(*good.value, 42);

  const auto bad = testing::await(settle(answer(true)));
  ASSERT_TRUE(bad.failed());
  EXPECT_FALSE(bad.value);
  EXPECT_EQ(bad.errorText(), QStringLiteral("no answer"));
  EXPECT_TRUE(bad.errorAs<std::runtime_error>());
  EXPECT_FALSE(bad.errorAs<std::logic_error>());

  // A function that throws before it has a task: only the callable form can catch that.
  const auto early = testing::await(settle([] { return startsBadly(); }));
  EXPECT_TRUE(early.errorAs<std::logic_error>());
}

QCoro::Task<> chore(bool fail) {
  if (fail) throw std::runtime_error("no chore");
  co_return;
}

TEST(Settle, LoggedWritesOneLineForAFailureAndTellsHowTheWorkEnded) {
  testing::app();
  {
    testing::LogCapture log;
    EXPECT_TRUE(
        testing::await(logged("SettleTest", QStringLiteral("Saving failed:"), chore(false))));
    EXPECT_EQ(testing::await(logged("SettleTest", QStringLiteral("Asking failed:"), answer(false))),
              std::optional<int>(42));
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(u'\n').toStdString();
  }
  testing::LogCapture log;
  EXPECT_FALSE(testing::await(logged("SettleTest", QStringLiteral("Saving failed:"), chore(true))));
  EXPECT_EQ(testing::await(logged("SettleTest", QStringLiteral("Asking failed:"), answer(true))),
            std::nullopt);
  // The callable form also catches a start that throws before there is a task.
  EXPECT_EQ(testing::await(logged("SettleTest", QStringLiteral("Starting failed:"),
                                  [] { return startsBadly(); })),
            std::nullopt);
  EXPECT_EQ(log.lines(), (QStringList{"SettleTest: Saving failed: no chore",
                                      "SettleTest: Asking failed: no answer",
                                      "SettleTest: Starting failed: before any task"}));
}

TEST(Settle, LoggedKeepsALambdasCapturesAliveWhileItsTaskIsSuspended) {
  testing::app();
  int steps = 0;
  const auto ok = testing::await(
      logged("SettleTest", QStringLiteral("Stepping failed:"), [&, step = 1]() -> QCoro::Task<> {
        auto pausing = QCoro::sleepFor(std::chrono::milliseconds(0));
        co_await pausing;
        steps += step;  // the closure is read after resuming
        throw std::runtime_error("after a pause");
      }));
  EXPECT_FALSE(ok);
  EXPECT_EQ(steps, 1);
}

TEST(Settle, SettleCallGivesAPlainCallsValueOrItsError) {
  const auto good = settleCall([] { return 7; });
  EXPECT_EQ(good.value, std::optional<int>(7));
  EXPECT_FALSE(good.failed());
  const auto bad = settleCall([]() -> int { throw std::logic_error("refused"); });
  EXPECT_FALSE(bad.value);
  EXPECT_EQ(bad.errorText(), QStringLiteral("refused"));
  int calls = 0;
  const auto done = settleCall([&] { ++calls; });
  EXPECT_FALSE(done.failed());
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace corvane::app
