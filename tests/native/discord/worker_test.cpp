/*
 * Runs the real presence worker against a fake client on a socket in a temporary folder and checks
 * the frames it sends and the statuses it reports. Most tests follow one path: start the worker,
 * set an activity, answer the handshake, then read updates and compare their nonces and contents.
 * Waits in the worker's own time are crossed by moving the fake clock, while waits for a frame or
 * a status use real time with a limit. The worker, its environment and its status stream are
 * global to the process, so the fixture sets them up before each test and takes them down in a
 * fixed order afterwards.
 */
#include "native/discord_rpc/worker.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "tests/native/discord/presence_peer.h"
#include "tests/support/temp_dir.h"

namespace corvane::native::discord_rpc {
namespace {

using namespace std::chrono_literals;
using discord::DiscordActivityKind;
using discord::DiscordStatusDisplay;
using testing::FakeClock;
using testing::FakePeer;
using testing::PeerConnection;
using testing::PeerFrame;
using testing::StatusLog;

const Json kUser = {
    {"id", "42"}, {"username", "listener"}, {"global_name", "Listener"}, {"avatar", "a1b2"}};

DiscordActivity activity(const std::string& details) {
  DiscordActivity a;
  a.kind = DiscordActivityKind::listening;
  a.status_display = DiscordStatusDisplay::details;
  a.details = details;
  return a;
}

bool is(const DiscordStatus& s, DiscordConnectionState state) { return s.state == state; }

// Each test gets its own socket folder, clock and status log, and leaves no worker behind.
class PresenceWorkerConcurrency : public ::testing::Test {
 protected:
  void SetUp() override {
    // The environment is set before a test starts a worker, so the worker looks for sockets in
    // this test's folder and reads the fake clock.
    set_presence_environment({clock, {dir.path().string()}});
    // A new stream gets the current status at once, which is why the log begins with idle before a
    // worker exists.
    presence_status_stream(log.sink());
  }
  // The order matters: the worker must have ended before the stream and environment are reset,
  // because the sink points into `log`, which is destroyed right after this.
  void TearDown() override {
    presence_stop();
    EXPECT_TRUE(wait_for_presence_workers_to_end(10s));
    presence_status_stream(nullptr);
    set_presence_environment({});
  }

  // The next SET_ACTIVITY the peer gets.
  static Json next_update(PeerConnection& connection) {
    auto frame = connection.read();
    EXPECT_TRUE(frame.has_value()) << "no update arrived";
    // An empty value lets the caller's own checks fail instead of reading a missing frame.
    if (!frame) return Json();
    EXPECT_EQ(frame->opcode, 1u);
    EXPECT_EQ(frame->body["cmd"], "SET_ACTIVITY");
    // The worker runs inside the test process, so the pid it reports is the test's own.
    EXPECT_EQ(frame->body["args"]["pid"], ::getpid());
    return frame->body;
  }

  // Sets the activity before the handshake is answered, so the worker has something to show as
  // soon as it is ready. The first update is read here and uses nonce 1; tests that go on from
  // this point expect 2 next.
  PeerConnection connect_and_show(FakePeer& peer, const std::string& details) {
    presence_start("1234567890123456789");
    presence_set_activity(activity(details));
    PeerConnection connection = peer.accept_ready("1234567890123456789", kUser);
    const Json update = next_update(connection);
    EXPECT_EQ(update["args"]["activity"]["details"], details);
    return connection;
  }

  corvane::testing::TempDir dir;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  StatusLog log;
};

TEST_F(PresenceWorkerConcurrency, ConnectsOnTheFirstSocketThatAnswersAndReportsTheUser) {
  // Sockets 0 and 1 don't exist, so the worker has to go past them to reach this one.
  FakePeer peer(dir.path(), 2);
  PeerConnection connection = connect_and_show(peer, "First");
  // Waiting for connected first makes sure the log holds all three statuses checked below: idle,
  // connecting, connected.
  const auto connected = log.next([](auto& s) { return is(s, DiscordConnectionState::connected); });
  ASSERT_TRUE(connected.has_value());
  ASSERT_TRUE(connected->user.has_value());
  EXPECT_EQ(connected->user->id, "42");
  EXPECT_EQ(connected->user->username, "listener");
  EXPECT_EQ(connected->user->global_name, "Listener");
  EXPECT_EQ(connected->user->avatar, presence_avatar_url("42", "a1b2"));
  const auto statuses = log.all();
  ASSERT_GE(statuses.size(), 3u);
  EXPECT_TRUE(is(statuses[0], DiscordConnectionState::idle));
  EXPECT_TRUE(is(statuses[1], DiscordConnectionState::connecting));
}

TEST_F(PresenceWorkerConcurrency, SendsOnlyWhatChangedWithIncreasingNonces) {
  FakePeer peer(dir.path(), 0);
  PeerConnection connection = connect_and_show(peer, "One");
  presence_set_activity(activity("One"));  // the same again: nothing goes out
  presence_set_activity(activity("Two"));
  const Json update = next_update(connection);
  // Nonce 2 for "Two" proves that the repeated "One" was neither sent nor given a number.
  EXPECT_EQ(update["nonce"], "2");
  EXPECT_EQ(update["args"]["activity"]["details"], "Two");
  // Clearing sends an update without an activity.
  presence_set_activity(std::nullopt);
  const Json cleared = next_update(connection);
  EXPECT_EQ(cleared["nonce"], "3");
  EXPECT_FALSE(cleared["args"].contains("activity"));
}

TEST_F(PresenceWorkerConcurrency, ARejectedUpdateWithPicturesIsSentAgainWithout) {
  FakePeer peer(dir.path(), 0);
  presence_start("1");
  auto pictured = activity("Pictured");
  pictured.large_image = "https://example.org/cover.jpg";
  presence_set_activity(pictured);
  PeerConnection connection = peer.accept_ready("1", kUser);
  Json update = next_update(connection);
  ASSERT_TRUE(update["args"]["activity"].contains("assets"));
  // The error repeats the update's nonce, which ties the refusal to that update.
  connection.write(1, Json{{"cmd", "SET_ACTIVITY"},
                           {"evt", "ERROR"},
                           {"nonce", update["nonce"]},
                           {"data", {{"code", 4000}, {"message", "bad image"}}}});
  // Moving the clock carries the worker past its waits, so the test need not sleep for them.
  clock->advance(1500ms);
  update = next_update(connection);
  // The second try is a new frame with its own nonce and the same details; only the pictures are
  // gone.
  EXPECT_EQ(update["nonce"], "2");
  EXPECT_EQ(update["args"]["activity"]["details"], "Pictured");
  EXPECT_FALSE(update["args"]["activity"].contains("assets"));
  const auto rejected = log.next([](auto& s) { return s.message == "bad image"; });
  ASSERT_TRUE(rejected.has_value());
  // A refused update doesn't cost the connection: the status stays connected and carries the
  // client's message.
  EXPECT_TRUE(is(*rejected, DiscordConnectionState::connected));

  // A good answer clears the message; a new activity may carry pictures again.
  connection.write(1, Json{{"cmd", "SET_ACTIVITY"}, {"evt", nullptr}, {"nonce", "2"}});
  clock->advance(1500ms);
  EXPECT_TRUE(
      log.next([](auto& s) { return is(s, DiscordConnectionState::connected) && !s.message; })
          .has_value());
  pictured.details = "Next";
  presence_set_activity(pictured);
  update = next_update(connection);
  EXPECT_TRUE(update["args"]["activity"].contains("assets"));
}

// The limit is five updates in twenty seconds. "u1" from connect_and_show is the first and the
// loop sends the other four, so "u6" has to wait.
TEST_F(PresenceWorkerConcurrency, ASixthUpdateWithinTwentySecondsWaitsAndSendsTheNewest) {
  FakePeer peer(dir.path(), 0);
  PeerConnection connection = connect_and_show(peer, "u1");
  for (int i = 2; i <= 5; ++i) {
    presence_set_activity(activity("u" + std::to_string(i)));
    EXPECT_EQ(next_update(connection)["args"]["activity"]["details"], "u" + std::to_string(i));
  }
  presence_set_activity(activity("u6"));
  // These 200 milliseconds are real time; the fake clock stands still, so the twenty seconds can't
  // run out meanwhile.
  EXPECT_FALSE(connection.read(200ms).has_value()) << "the sixth went out at once";
  presence_set_activity(activity("u7"));
  clock->advance(20s);
  const Json update = next_update(connection);
  // Nonce 6 goes to "u7": it replaced the waiting "u6", which never used up a number.
  EXPECT_EQ(update["nonce"], "6");
  EXPECT_EQ(update["args"]["activity"]["details"], "u7");
}

TEST_F(PresenceWorkerConcurrency, PingsAreAnsweredAndAClosedConnectionIsMadeAgain) {
  FakePeer peer(dir.path(), 0);
  PeerConnection connection = connect_and_show(peer, "Shown");
  // A ping is opcode 3, and its answer is opcode 4 with the same body.
  connection.write(3, Json{{"ping", 7}});
  clock->advance(1500ms);
  const auto pong = connection.read();
  ASSERT_TRUE(pong.has_value());
  EXPECT_EQ(pong->opcode, 4u);
  EXPECT_EQ(pong->body, (Json{{"ping", 7}}));

  // The client goes away; the next read notices and the wanted activity is shown again.
  connection.close();
  clock->advance(15s);
  EXPECT_TRUE(log.next([](auto& s) { return is(s, DiscordConnectionState::idle); }).has_value());
  // The listening socket stays open when a connection is closed, so the same peer can take the
  // second one. The activity isn't set again; the worker must have kept it.
  PeerConnection again = peer.accept_ready("1234567890123456789", kUser);
  const Json update = next_update(again);
  EXPECT_EQ(update["args"]["activity"]["details"], "Shown");
}

TEST_F(PresenceWorkerConcurrency, NothingShownForNinetySecondsLetsTheClientGo) {
  FakePeer peer(dir.path(), 0);
  PeerConnection connection = connect_and_show(peer, "Shown");
  presence_set_activity(std::nullopt);
  EXPECT_FALSE(next_update(connection)["args"].contains("activity"));
  // The idle time counts from the worker's next pass; move on until it lets go.
  bool closed = false;
  // The loop is bounded by thirty real seconds, while each round moves the fake clock thirty
  // seconds. Three rounds make up the ninety, and further rounds cover a count that began late.
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (!closed && std::chrono::steady_clock::now() < until) {
    clock->advance(30s);
    closed = connection.closed_by_worker(100ms);
  }
  EXPECT_TRUE(closed);
  EXPECT_TRUE(log.next([](auto& s) { return is(s, DiscordConnectionState::idle); }).has_value());
}

TEST_F(PresenceWorkerConcurrency, RefusedHandshakesWaitAMinute) {
  FakePeer peer(dir.path(), 0);
  presence_start("bad");
  presence_set_activity(activity("xx"));
  // Plain accept is used because accept_ready would answer READY; this handshake has to be refused
  // with opcode 2.
  auto connection = peer.accept();
  ASSERT_TRUE(connection.has_value());
  ASSERT_TRUE(connection->read().has_value());
  connection->write(2, Json{{"code", 4000}, {"message", "Invalid Client ID"}});
  const auto refused = log.next([](auto& s) { return is(s, DiscordConnectionState::error); });
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->message, "Invalid Client ID");
  // The status code is the wait in seconds before the next attempt, not the 4000 the client sent.
  EXPECT_EQ(refused->code, 60u);
  EXPECT_FALSE(refused->user.has_value());
}

TEST_F(PresenceWorkerConcurrency, NoClientMeansRetriesFurtherAndFurtherApart) {
  // No peer exists yet, so each attempt ends in notFound, and its code gives the seconds until the
  // next one.
  presence_start("1");
  presence_set_activity(activity("xx"));
  for (const std::uint32_t delay : {2u, 5u, 10u, 20u, 40u, 60u}) {
    const auto status = log.next([](auto& s) { return is(s, DiscordConnectionState::notFound); });
    ASSERT_TRUE(status.has_value()) << delay;
    EXPECT_EQ(status->code, delay);
    // The status comes after the next attempt's time is set, so moving the clock now starts
    // that attempt. The last one is started only once the client is there: an attempt running
    // while the socket appears could read the clock after the move and wait another minute.
    if (delay != 60u) clock->advance(std::chrono::seconds(delay));
  }
  // Once a client is there, the next attempt finds it.
  FakePeer peer(dir.path(), 0);
  clock->advance(60s);
  PeerConnection connection = peer.accept_ready("1", kUser);
  EXPECT_EQ(next_update(connection)["args"]["activity"]["details"], "xx");
}

TEST_F(PresenceWorkerConcurrency, ReconnectConnectsAtOnce) {
  presence_start("1");
  presence_set_activity(activity("xx"));
  // Code 2 is the first retry delay, so the worker has already failed once and is waiting. The
  // clock isn't moved afterwards, which leaves presence_reconnect as the cause of the next
  // attempt.
  ASSERT_TRUE(log.next([](auto& s) { return s.code == 2u; }).has_value());
  FakePeer peer(dir.path(), 0);
  presence_reconnect();  // without waiting for the retry time
  PeerConnection connection = peer.accept_ready("1", kUser);
  EXPECT_EQ(next_update(connection)["args"]["activity"]["details"], "xx");
}

TEST_F(PresenceWorkerConcurrency, StartingAgainKeepsOrReplacesTheWorker) {
  FakePeer peer(dir.path(), 0);
  PeerConnection first = connect_and_show(peer, "Shown");
  presence_start("1234567890123456789");  // same id: the same worker goes on
  presence_set_activity(activity("Still"));
  // Nonce 2 on the first connection shows that the worker and its count went on; a new worker
  // would have begun at 1 on a new connection.
  EXPECT_EQ(next_update(first)["nonce"], "2");

  presence_start("999");  // another id: the old worker clears what it showed and ends
  // The farewell is read before the close is checked, because closed_by_worker would swallow its
  // bytes.
  const Json goodbye = next_update(first);
  EXPECT_EQ(goodbye["nonce"], "shutdown");
  EXPECT_FALSE(goodbye["args"].contains("activity"));
  EXPECT_TRUE(first.closed_by_worker());
  // Set after the second start, so it belongs to the new worker and arrives on the second
  // connection.
  presence_set_activity(activity("New"));
  PeerConnection second = peer.accept_ready("999", kUser);
  EXPECT_EQ(next_update(second)["args"]["activity"]["details"], "New");
}

TEST_F(PresenceWorkerConcurrency, StopClearsThePresenceAndReportsIdle) {
  FakePeer peer(dir.path(), 0);
  PeerConnection connection = connect_and_show(peer, "Shown");
  // Moves the log's cursor past the idle status from the start, so the idle found below is the one
  // that the stop reported.
  ASSERT_TRUE(log.next([](auto& s) { return is(s, DiscordConnectionState::connected); }));
  presence_stop();
  EXPECT_EQ(next_update(connection)["nonce"], "shutdown");
  EXPECT_TRUE(connection.closed_by_worker());
  EXPECT_TRUE(wait_for_presence_workers_to_end(10s));
  EXPECT_TRUE(log.next([](auto& s) { return is(s, DiscordConnectionState::idle); }).has_value());
  // Commands without a worker go nowhere.
  presence_set_activity(activity("Dropped"));
  presence_reconnect();
  EXPECT_FALSE(peer.accept(100ms).has_value());
}

TEST_F(PresenceWorkerConcurrency, ANewStatusStreamGetsTheCurrentStatusAndReplacesTheOld) {
  StatusLog second;
  // Statuses are posted directly here, without a worker, so their number is exact.
  update_presence_status({DiscordConnectionState::notFound, std::nullopt, std::nullopt, 5});
  presence_status_stream(second.sink());
  EXPECT_TRUE(second.next([](auto& s) { return s.code == 5u; }).has_value());
  update_presence_status({});
  update_presence_status({});  // equal statuses are posted once
  EXPECT_TRUE(second.next([](auto& s) { return is(s, DiscordConnectionState::idle); }));
  // Two in all: the notFound received on joining, and one idle for the two equal updates.
  EXPECT_EQ(second.all().size(), 2u);
  EXPECT_EQ(log.all().back().code, 5u) << "the replaced stream got nothing more";

  // A receiver that refuses a status is let go.
  int calls = 0;
  presence_status_stream([&calls](const DiscordStatus&) {
    ++calls;
    return false;
  });
  update_presence_status({DiscordConnectionState::connecting, {}, {}, {}});
  update_presence_status({});
  // The first call brings the current status on joining and the second brings connecting; after
  // that refusal the last update no longer arrives.
  EXPECT_EQ(calls, 2);
  // The lambda refers to the local `calls`, so it must be replaced before this test returns;
  // TearDown may still cause statuses.
  presence_status_stream(log.sink());
}

}  // namespace
}  // namespace corvane::native::discord_rpc
