#include <gtest/gtest.h>

#include <thread>

#include "tests/app/bridge/bridge_test_support.h"

namespace corvane::app::bridge {
namespace {

using testing::await;
using testing::countOf;
using testing::Probes;

TEST(BridgeCalls, SynchronousAccessorsReadTheNativeObject) {
  const auto info = testing::newPluginInfo("lyr");
  EXPECT_EQ(info->name(), QStringLiteral("lyr"));
  EXPECT_EQ(info->pluginPath(), QStringLiteral("/plugins/lyr"));
  EXPECT_EQ(info->pluginType(), PluginType::lyricsProvider);
  EXPECT_EQ(info->manifest().id(), QStringLiteral("lyr-id"));
  EXPECT_GT(info->sizeHint(), 0);
}

TEST(BridgeCalls, AHandleIsCountedOncePerOwnerAndOncePerCallInFlight) {
  std::shared_ptr<PluginInfo> info = testing::newPluginInfo("counted");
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

TEST(BridgeCalls, PoolJobsAnswerOnTheEventLoop) {
  await(initApp());
  await(initApp());  // answers twice
  const auto found = await(local_music::scanAudioFiles(
      {QStringLiteral("/nonexistent/a"), QStringLiteral("/nonexistent/b")},
      QStringLiteral("/tmp")));
  EXPECT_TRUE(found.isEmpty());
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
  std::vector<QCoro::Task<QList<LocalTrackMeta>>> calls;
  for (int i = 0; i < 20; ++i) {
    calls.push_back(local_music::scanAudioFiles({QString::number(i)}, QString()));
  }
  for (auto& call : calls) EXPECT_TRUE(await(std::move(call)).isEmpty());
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
