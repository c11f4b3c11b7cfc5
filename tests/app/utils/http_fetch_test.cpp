#include "app/utils/http_fetch.h"

#include <gtest/gtest.h>

#include <QTest>
#include <chrono>
#include <optional>
#include <string>

#include "tests/app/utils/image_test_support.h"
#include "tests/support/loopback_http_server.h"

namespace corvane::app {
namespace {

using corvane::testing::CannedResponse;
using corvane::testing::LoopbackHttpServer;
using corvane::testing::RecordedRequest;

// A server whose answers take longer than any test, so only the client side ends a request.
class HttpFetchTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::app(); }

  // Sends a request to `path` and records how it ended: its status, or its failure's text.
  QCoro::Task<> send(std::string path, HttpCancel cancel) {
    try {
      auto sending = httpSend(QNetworkRequest(QUrl(QString::fromStdString(server.url(path)))),
                              std::nullopt, std::nullopt, cancel);
      const HttpAnswer answer = co_await sending;
      outcome = std::to_string(answer.status);
    } catch (const HttpFailure& e) {
      outcome = e.what();
    }
  }
  bool arrived(std::size_t n) {
    return QTest::qWaitFor([&] { return server.requests().size() >= n; }, 30000);
  }
  bool ended() {
    return QTest::qWaitFor([&] { return outcome.has_value(); }, 30000);
  }

  LoopbackHttpServer server{[](const RecordedRequest& r) {
    CannedResponse answer = CannedResponse::text("late", 200);
    if (r.target != "/quick") answer.delay = std::chrono::minutes(10);
    return answer;
  }};
  std::optional<std::string> outcome;
};

TEST_F(HttpFetchTest, CancellingEndsTheRequestsInFlightAndRefusesLaterOnes) {
  HttpCancel cancel;
  auto first = send("/slow", cancel);
  ASSERT_TRUE(arrived(1));
  cancel.cancel();
  ASSERT_TRUE(ended());
  EXPECT_EQ(outcome, "Request cancelled");
  EXPECT_TRUE(cancel.isCancelled());

  outcome.reset();
  auto later = send("/quick", cancel);
  ASSERT_TRUE(ended());
  EXPECT_EQ(outcome, "Request cancelled");
  EXPECT_EQ(server.requests().size(), 1u) << "a request after the cancel is never sent";

  // Another canceller is not affected.
  outcome.reset();
  auto other = send("/quick", HttpCancel());
  ASSERT_TRUE(ended());
  EXPECT_EQ(outcome, "200");
}

TEST_F(HttpFetchTest, ARequestEndsWhenItsNetworkManagerGoesAway) {
  auto sending = send("/slow", HttpCancel());
  ASSERT_TRUE(arrived(1));
  // What the application object's destruction does to the manager and its replies.
  delete &network();
  ASSERT_TRUE(ended());
  EXPECT_EQ(outcome, "The request ended with the application");

  outcome.reset();
  auto next = send("/quick", HttpCancel());
  ASSERT_TRUE(ended());
  EXPECT_EQ(outcome, "200") << "a new manager serves later requests";
}

}  // namespace
}  // namespace corvane::app
