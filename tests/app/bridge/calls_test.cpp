/*
 * Exercises calls and streams across the bridge against the loaded test library: how handles are
 * counted, where answers resume, how failures surface and what becomes of work still pending when
 * the event loop ends. Some tests call the real API; others open a reply or stream port themselves
 * and post raw messages to it, which puts order and content under their control. Answers need a
 * running event loop, which await and waitUntil supply, and ports are shared across the process
 * through PortManager.
 */
#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <thread>

#include "tests/app/bridge/bridge_test_support.h"

namespace corvane::app::bridge {
namespace {

using testing::await;
using testing::countOf;
using testing::Probes;

TEST(BridgeCalls, SynchronousAccessorsReadTheNativeObject) {
  // The probe derives its fields from the name passed in, so lyr comes back with the path
  // /plugins/lyr and the id lyr-id.
  const auto info = testing::newPluginInfo("lyr");
  EXPECT_EQ(info->name(), QStringLiteral("lyr"));
  EXPECT_EQ(info->pluginPath(), QStringLiteral("/plugins/lyr"));
  EXPECT_EQ(info->pluginType(), PluginType::lyricsProvider);
  EXPECT_EQ(info->manifest().id(), QStringLiteral("lyr-id"));
  EXPECT_GT(info->sizeHint(), 0);
}

TEST(BridgeCalls, AHandleIsCountedOncePerOwnerAndOncePerCallInFlight) {
  std::shared_ptr<PluginInfo> info = testing::newPluginInfo("counted");
  // The key is copied out now because the last checks run after the owners are reset, when countOf
  // has no object to ask.
  const quint64 key = info->nativeKey();
  EXPECT_EQ(countOf(*info), 1);
  for (int i = 0; i < 3; ++i) {
    (void)info->name();
    EXPECT_EQ(countOf(*info), 1) << "each call gives its count back";
  }
  auto copy = info;  // sharing the handle object shares its one count
  EXPECT_EQ(countOf(*copy), 1);
  info.reset();
  EXPECT_EQ(Probes::get().handleCount("PluginInfo", key), 1);
  copy.reset();  // the last owner lets go: released exactly once
  EXPECT_EQ(Probes::get().handleCount("PluginInfo", key), -1);
}

// A job on the native library's blocking pool answers on the event loop's thread, once the loop
// runs, so the coroutine that waited for it goes on where it started. Start-up answers each
// time it is asked.
TEST(BridgeCalls, PoolJobsAnswerOnTheEventLoop) {
  await(initApp());
  await(initApp());
  std::atomic<QThread*> resumedOn = nullptr;
  std::atomic<bool> empty = false;
  const QStringList folders{QStringLiteral("/nonexistent/a"), QStringLiteral("/nonexistent/b")};
  // The coroutine reaches its captures through this closure, so the closure must stay in a named
  // variable until the coroutine has finished.
  auto job = [&]() -> QCoro::Task<> {
    const auto found = co_await local_music::scanAudioFiles(folders, QStringLiteral("/tmp"));
    // Stored before resumedOn, so once the wait below sees a thread, this result is there to read.
    empty = found.isEmpty();
    resumedOn = QThread::currentThread();
  };
  // A QCoro task starts at once and runs to its first suspension, so the scan is already requested
  // here while resumedOn is still null.
  auto running = job();
  EXPECT_EQ(resumedOn.load(), nullptr) << "answered before the event loop ran";
  ASSERT_TRUE(testing::waitUntil([&] { return resumedOn.load() != nullptr; }));
  EXPECT_EQ(resumedOn.load(), QCoreApplication::instance()->thread());
  EXPECT_TRUE(empty);
}

TEST(BridgeCalls, ErrorsArriveAsTheirText) {
  try {
    await(
        local_music::readAudioMetadata(QStringLiteral("/nonexistent.mp3"), QStringLiteral("/tmp")));
    FAIL() << "the call succeeded";
  } catch (const NativeError& e) {
    EXPECT_FALSE(e.text().isEmpty());
  }
}

TEST(BridgeCalls, ManyCallsInFlightEachGetTheirOwnAnswer) {
  // The twenty calls are started before the first one is awaited, so they overlap instead of
  // running one after another.
  std::vector<QCoro::Task<QList<LocalTrackMeta>>> calls;
  for (int i = 0; i < 20; ++i) {
    calls.push_back(local_music::scanAudioFiles({QString::number(i)}, QString()));
  }
  for (auto& call : calls) EXPECT_TRUE(await(std::move(call)).isEmpty());
}

QCoro::Task<QString> textAnswer(std::shared_ptr<ReplyState> reply) {
  return awaitAnswer<QString>(std::move(reply),
                              SuccessDecoder<QString>(&NativeLibCodec::sse_decode_String), nullptr);
}

void postTo(std::int64_t port, const QByteArray& bytes) {
  wire::PostedMessage message{reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                              bytes.size()};
  ASSERT_TRUE(PortManager::post(port, &message));
}

// The text of the error a finished call raised, or what it answered.
template <class T>
QString outcome(QCoro::Task<T>& call) {
  // Checked first because awaiting an unfinished call here would wait for an answer that may never
  // come.
  if (!call.isReady()) return QStringLiteral("still waiting");
  try {
    if constexpr (std::is_void_v<T>) {
      testing::await(std::move(call));
      return QStringLiteral("done");
    } else {
      return testing::await(std::move(call));
    }
  } catch (const NativePanicException& e) {
    return QStringLiteral("failed: ") + e.message();
  }
}

TEST(BridgeCalls, TheEndOfTheEventLoopAnswersEveryCallStillWaiting) {
  std::int64_t unanswered = 0;
  std::int64_t answered = 0;
  std::int64_t retried = 0;
  // openReply writes the new port number into its argument, which lets the test post to that port
  // and check later that it was closed.
  auto waiting = textAnswer(NativeCallHandler::openReply(unanswered));
  auto answering = textAnswer(NativeCallHandler::openReply(answered));
  // Work that meets the failure and at once asks the native side again.
  auto retrying = [](std::int64_t& first) -> QCoro::Task<QString> {
    try {
      auto call = textAnswer(NativeCallHandler::openReply(first));
      co_await call;
    } catch (const NativePanicException&) {
    }
    // This reply is opened after the first one was failed by the ending loop. It must fail as
    // well, or the coroutine would wait for good.
    std::int64_t second = 0;
    auto again = textAnswer(NativeCallHandler::openReply(second));
    co_return co_await again;
  }(retried);
  auto stream = NativeLib::instance().api().handler().openStream<QString>(
      SuccessDecoder<QString>(&NativeLibCodec::sse_decode_String));
  QStringList items;
  bool streamFailed = false;
  bool streamEnded = false;
  stream.listen([&](const QString& item) { items << item; },
                [&](const std::exception_ptr&) { streamFailed = true; },
                [&] { streamEnded = true; });

  // Runs inside exec, so both posts are made just before quit and have to be delivered during the
  // shutdown. In the bytes, 00 is success, 01000000 the little-endian length 1 and 61 the letter
  // a.
  QTimer::singleShot(0, [&] {
    // Answers the native side posts as the loop ends are handed over, not dropped.
    postTo(answered, QByteArray::fromHex("00 01000000 61"));
    postTo(stream.port(), QByteArray::fromHex("00 01000000 62"));
    QCoreApplication::quit();
  });
  QCoreApplication::exec();

  const QString closing = QStringLiteral("failed: ") + PortManager::closingText();
  EXPECT_EQ(outcome(waiting), closing);
  EXPECT_EQ(outcome(answering), QStringLiteral("a"));
  EXPECT_EQ(outcome(retrying), closing);
  EXPECT_EQ(items, QStringList{QStringLiteral("b")});
  EXPECT_TRUE(streamEnded);
  EXPECT_FALSE(streamFailed);
  // An answered port must be closed just like the failed ones, so that no entry is left behind for
  // later tests.
  for (const std::int64_t port : {unanswered, answered, retried, stream.port()}) {
    EXPECT_FALSE(PortManager::instance().isOpen(port)) << port;
  }
}

class BridgeStreams : public ::testing::Test {
 protected:
  NativeCallHandler& handler() { return NativeLib::instance().api().handler(); }
  NativeStream<QString> textStream() {
    return handler().openStream<QString>(
        SuccessDecoder<QString>(&NativeLibCodec::sse_decode_String));
  }
};

TEST_F(BridgeStreams, ItemsPostedBeforeListeningArriveThenTheEnd) {
  auto stream = textStream();
  // The texts are requested before a listener exists, so the ones that arrive early must be held
  // and then delivered in order, ahead of the end.
  Probes::get().streamTexts(stream.port(), 3, true);
  QStringList items;
  bool done = false;
  stream.listen([&](const QString& item) { items << item; }, {}, [&] { done = true; });
  ASSERT_TRUE(testing::waitUntil([&] { return done; }));
  EXPECT_EQ(items, (QStringList{QStringLiteral("item 0"), QStringLiteral("item 1"),
                                QStringLiteral("item 2")}));
  EXPECT_TRUE(stream.isClosed());
}

TEST_F(BridgeStreams, AnErrorEndsTheStreamAndNothingFollowsIt) {
  auto stream = textStream();
  const std::int64_t port = stream.port();
  // Posted from another thread, as the native side does.
  std::thread native([port] {
    const QByteArray item = QByteArray::fromHex("00 01000000 61");
    const QByteArray error = QByteArray::fromHex("01 04000000 626f6f6d");
    // The last item is posted after the error, when the stream has already ended, so the final
    // next must give no value instead of a second a.
    for (const QByteArray& m : {item, error, item}) {
      wire::PostedMessage message{reinterpret_cast<const std::uint8_t*>(m.constData()), m.size()};
      PortManager::post(port, &message);
    }
  });
  native.join();
  auto first = await(stream.next());
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, QStringLiteral("a"));
  try {
    (void)await(stream.next());
    FAIL() << "the error did not arrive";
  } catch (const NativeError& e) {
    EXPECT_EQ(e.text(), QStringLiteral("boom"));
  }
  EXPECT_FALSE(await(stream.next()).has_value());
}

TEST_F(BridgeStreams, CancellingClosesThePortAndLaterPostsAreRefused) {
  auto stream = textStream();
  const std::int64_t port = stream.port();
  QStringList items;
  stream.listen([&](const QString& item) { items << item; });
  stream.cancel();
  EXPECT_TRUE(stream.isClosed());
  const QByteArray item = QByteArray::fromHex("00 01000000 61");
  wire::PostedMessage message{reinterpret_cast<const std::uint8_t*>(item.constData()), item.size()};
  EXPECT_FALSE(PortManager::post(port, &message));
  // Gives a delivery that was queued in spite of the cancel its chance to run; without this the
  // empty list below would prove little.
  QCoreApplication::processEvents();
  EXPECT_TRUE(items.isEmpty());
}

TEST_F(BridgeStreams, AStreamCallReturnsItsStreamAtOnce) {
  // The presence status stream starts with the status of the moment: no client started.
  auto stream = discord::discordStatusStream();
  const auto first = await(stream.next());
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->connectionState(), DiscordConnectionState::idle);
  stream.cancel();
}

}  // namespace
}  // namespace corvane::app::bridge
