/*
 * Drives a PlayerErrorHandler through failing play attempts and reads the outcome from three
 * callback counters and from the snackbar shown on an off-screen widget. The handler publishes its
 * messages, showPlayerMessages passes them on to SnackbarService, and the service shows them
 * through whichever messenger is attached to its key. An attempt has to be registered before its
 * error is reported, because the handler acts on one error per attempt. Except where a test waits
 * for a retry, results are checked right after the call, without running the event loop.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include "app/core/services/snackbar_service.h"
#include "app/l10n/localization_scope.h"
#include "app/services/bootstrap.h"
#include "app/services/player/player_error_handler.h"
#include "app/services/player/player_errors.h"
#include "tests/app/db/library_fixture.h"
#include "tests/app/player/player_test_support.h"

namespace corvane::app::player {
namespace {

using namespace std::chrono_literals;
using db::testing::makeTrack;
using testing::LogCapture;
using testing::waitUntil;

class PlayerErrorHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application object has to exist before the QWidget below is built.
    testing::app();
    host = std::make_unique<QWidget>();
    messenger = std::make_unique<ScaffoldMessenger>(host.get());
    SnackbarService::messengerKey().attach(messenger.get());
    app::showPlayerMessages(handler.messages());
    handler.onSkip = [this] { ++skips; };
    handler.onRetry = [this] { ++retries; };
    handler.onCircuitBreak = [this] { ++breaks; };
  }
  // The key is reached through a static call and outlives the fixture, so it must let go of the
  // messenger before the members are destroyed.
  void TearDown() override { SnackbarService::messengerKey().attach(nullptr); }

  QString snackbar() const {
    auto* s = messenger->currentSnackbar();
    return s ? s->message() : QString();
  }
  std::chrono::milliseconds snackbarDuration() const {
    // Needs a snackbar on screen: unlike snackbar(), it does not handle a null one.
    return messenger->currentSnackbar()->duration();
  }
  // One failing play attempt of that track.
  void fail(const QString& id, PlayerErrorType type = PlayerErrorType::networkDropped) {
    // Registering each time makes this a new attempt; without it a second failure of the same
    // track would be suppressed as a repeat of the first.
    handler.registerAttempt(id);
    handler.handleError(type, "boom", makeTrack(id, "Song " + id));
  }

  // Members are destroyed in reverse order, so the handler goes first, then the messenger, then
  // the widget the messenger was given.
  std::unique_ptr<QWidget> host;
  std::unique_ptr<ScaffoldMessenger> messenger;
  PlayerErrorHandler handler;
  int skips = 0, retries = 0, breaks = 0;
};

TEST_F(PlayerErrorHandlerTest, ErrorsAreSortedByTheirWords) {
  struct Case {
    QString text;
    PlayerErrorType type;
  };
  // Case is ignored, as "EXPIRED" shows. Some texts hold more than one hint: "404 after a timeout"
  // counts as a dropped network, and "Failed to open, Permission denied" as a permission error.
  const Case cases[] = {
      {"HTTP 403 Forbidden", PlayerErrorType::sourceExpired},
      {"Link EXPIRED", PlayerErrorType::sourceExpired},
      {"Connection reset by peer", PlayerErrorType::networkDropped},
      {"404 after a timeout", PlayerErrorType::networkDropped},
      {"Abnormal EOF: Connection dropped prematurely", PlayerErrorType::networkDropped},
      {"Unrecognized file format", PlayerErrorType::sourceError},
      {"Failed to open, Permission denied", PlayerErrorType::permissionError},
      {"buffer underrun", PlayerErrorType::bufferingError},
      {"something else", PlayerErrorType::unknownError},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlayerErrorHandler::categorizeError(c.text), c.type) << c.text.toStdString();
    // An exception is sorted by its what() text, so the same words must give the same type on both
    // routes.
    EXPECT_EQ(PlayerErrorHandler::categorizeError(
                  std::make_exception_ptr(std::runtime_error(c.text.toStdString()))),
              c.type);
  }
  // A time-out or socket failure whose text says nothing telling.
  EXPECT_EQ(PlayerErrorHandler::categorizeError(std::make_exception_ptr(TimeoutException("slow"))),
            PlayerErrorType::networkDropped);
  EXPECT_EQ(PlayerErrorHandler::categorizeError(std::make_exception_ptr(
                std::system_error(std::make_error_code(std::errc::connection_refused)))),
            PlayerErrorType::networkDropped);
  EXPECT_EQ(toString(PlayerErrorType::sourceError), "PlayerErrorType.sourceError");
}

TEST_F(PlayerErrorHandlerTest, ATrackIsRetriedThreeTimesWithGrowingDelaysThenSkipped) {
  // The delay doubles with each retry: 1 s, 2 s, then 4 s.
  const std::chrono::milliseconds delays[] = {1s, 2s, 4s};
  for (int i = 0; i < 3; ++i) {
    fail("p::a");
    EXPECT_EQ(snackbar(), QString("Connection dropped, reconnecting... (Retry %1/3)").arg(i + 1));
    EXPECT_EQ(snackbarDuration(), 3s);
    EXPECT_EQ(handler.pendingRetryDelay(), delays[i]);
  }
  ASSERT_TRUE(handler.currentError().value());
  EXPECT_EQ(handler.currentError().value()->toString(),
            "PlayerError(type: PlayerErrorType.networkDropped, message: boom)");
  // The fourth failure finds the three retries used up, so it skips instead. No retry has run by
  // now, since the loop never waited for the first delay to pass.
  fail("p::a");
  EXPECT_EQ(snackbar(), "Failed to play \"Song p::a\". Skipping to next...");
  EXPECT_EQ(skips, 1);
  EXPECT_EQ(retries, 0);
  EXPECT_FALSE(handler.pendingRetryDelay());
}

TEST_F(PlayerErrorHandlerTest, APendingRetryRunsAfterItsDelayUnlessPaused) {
  LogCapture log;
  fail("p::a");
  ASSERT_TRUE(waitUntil([&] { return retries == 1; }));
  EXPECT_TRUE(log.contains("PlayerErrorHandler: Retrying playback for Song p::a (attempt 1)"));
  // The second failure leaves a new retry pending; cancelling it empties the delay at once.
  fail("p::a");
  handler.cancelPendingRetry();
  EXPECT_FALSE(handler.pendingRetryDelay());
}

TEST_F(PlayerErrorHandlerTest, OneFailureReportedTwiceIsHandledOnce) {
  LogCapture log;
  fail("p::a");
  // No new attempt is registered here, so this error still belongs to attempt 1 and the snackbar
  // stays at 1/3 instead of moving to 2/3.
  handler.handleError(PlayerErrorType::networkDropped, "again", makeTrack("p::a"));
  EXPECT_TRUE(log.contains("PlayerErrorHandler: Suppressed cascading error for attempt 1: again"));
  EXPECT_EQ(snackbar(), "Connection dropped, reconnecting... (Retry 1/3)");
  // Without a track nothing happens at all.
  const auto lines = log.lines().size();
  // A fresh attempt rules out suppression as the reason for the silence; a suppressed error would
  // also have added a log line.
  handler.registerAttempt("p::b");
  handler.handleError(PlayerErrorType::networkDropped, "x", std::nullopt);
  EXPECT_EQ(log.lines().size(), lines);
}

TEST_F(PlayerErrorHandlerTest, TheRetryAndSkipMessagesFollowTheAppsLanguage) {
  l10n::LocalizationScope scope(host.get());
  scope.setLocale(l10n::AppLocale{QStringLiteral("de"), {}});
  // A buffering error takes the retry path and the permission error below takes the skip path, so
  // both kinds of message are seen in German.
  fail("p::a", PlayerErrorType::bufferingError);
  EXPECT_EQ(snackbar(), "Problem beim Puffern. (Versuch 1/3)");
  fail("p::b", PlayerErrorType::permissionError);
  EXPECT_EQ(snackbar(), "„Song p::b“ konnte nicht abgespielt werden. Weiter zum nächsten...");
}

TEST_F(PlayerErrorHandlerTest, PermissionErrorsSkipAtOnce) {
  // The very first failure skips, with none of the three retries spent.
  fail("p::a", PlayerErrorType::permissionError);
  EXPECT_EQ(skips, 1);
  EXPECT_EQ(snackbar(), "Failed to play \"Song p::a\". Skipping to next...");
}

TEST_F(PlayerErrorHandlerTest, FourTracksInARowThatNeverPlayTripTheBreaker) {
  auto failForGood = [&](const QString& id) { fail(id, PlayerErrorType::permissionError); };
  failForGood("p::1");
  failForGood("p::2");
  // A track that played for a moment resets the count and does not count itself.
  handler.registerAttempt("p::ok");
  handler.markTrackSuccess("p::ok");
  // Failing registers the track again, yet its earlier success still keeps it out of the count.
  failForGood("p::ok");
  failForGood("p::3");
  failForGood("p::4");
  failForGood("p::5");
  EXPECT_EQ(breaks, 0);
  // Count by track: p::1 and p::2 make 2, the success sets it to 0, p::3 to p::5 make 3, and p::6
  // is the fourth. Without the reset, p::4 would have tripped the breaker; had p::ok counted, p::5
  // would have.
  failForGood("p::6");
  EXPECT_EQ(breaks, 1);
  EXPECT_EQ(snackbar(), "Playback stopped due to continuous errors. Please check your connection.");
  EXPECT_EQ(snackbarDuration(), 5s);

  handler.resetCircuitBreaker();
  EXPECT_FALSE(handler.currentError().value());
  // After the reset this is failure 1 of a new run, so the breaker stays quiet.
  failForGood("p::7");
  EXPECT_EQ(breaks, 1);
}

}  // namespace
}  // namespace corvane::app::player
