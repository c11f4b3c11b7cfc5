#include "app/utils/http_fetch.h"

#include <gtest/gtest.h>

#include <QAbstractNetworkCache>
#include <QTest>
#include <chrono>
#include <optional>
#include <string>

#include "app/utils/network_image_cache.h"
#include "tests/app/utils/image_test_support.h"
#include "tests/support/loopback_http_server.h"
#include "tests/app_support/app_test_support.h"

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
    return app::testing::waitUntil([&] { return server.requests().size() >= n; });
  }
  bool ended() {
    return app::testing::waitUntil([&] { return outcome.has_value(); });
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

// Every kind of request the app sends goes out as asked and comes back whole: method, headers
// and body out; status, headers and body in, whatever the status.
TEST(HttpSend, SendsTheMethodHeadersAndBodyAndAnswersWhatCameBack) {
  testing::app();
  LoopbackHttpServer server{[](const RecordedRequest& r) {
    CannedResponse answer = CannedResponse::text(r.method + " " + r.body, 404);
    answer.headers.emplace_back("X-Echo", r.header("x-token").value_or("none"));
    answer.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    return answer;
  }};
  struct Case {
    QByteArray method;
    std::optional<QByteArray> body;
    std::string sent;
  };
  for (const Case& c : {Case{"GET", std::nullopt, "GET "}, Case{"POST", "a=1", "POST a=1"},
                        Case{"PUT", "\xc3\xa9", "PUT \xc3\xa9"},
                        Case{"PATCH", "p", "PATCH p"}, Case{"DELETE", std::nullopt, "DELETE "}}) {
    QNetworkRequest request(QUrl(QString::fromStdString(server.url("/echo"))));
    request.setRawHeader("X-Token", "t1");
    const HttpAnswer answer = testing::await(httpSend(c.method, request, c.body, std::chrono::minutes(1)));
    EXPECT_EQ(answer.status, 404) << c.method.constData();
    EXPECT_EQ(answer.text().toStdString(), c.sent);
    EXPECT_EQ(answer.header("x-echo"), QByteArray("t1")) << "headers are found in any case";
    EXPECT_EQ(server.requests().back().method, c.method.toStdString());
  }
}

// The kinds of failure are told apart: callers treat an unreachable server or a time limit as
// being offline, and a cancel as nothing to report.
TEST(HttpSend, TellsAnUnreachableServerAndAnExpiredLimitApart) {
  testing::app();
  const auto failure = [](QUrl url, std::chrono::milliseconds limit) -> std::string {
    try {
      testing::await(httpSend(QNetworkRequest(url), std::nullopt, limit));
    } catch (const HttpSocketError&) {
      return "socket";
    } catch (const HttpTimeout&) {
      return "timeout";
    } catch (const HttpFailure&) {
      return "failure";
    }
    return "answer";
  };
  std::uint16_t closedPort = 0;
  {
    LoopbackHttpServer gone;
    closedPort = gone.port();
  }
  EXPECT_EQ(failure(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort)),
                    std::chrono::minutes(1)),
            "socket");
  LoopbackHttpServer slow{[](const RecordedRequest&) {
    CannedResponse answer = CannedResponse::text("late");
    answer.delay = std::chrono::minutes(10);
    return answer;
  }};
  EXPECT_EQ(failure(QUrl(QString::fromStdString(slow.url("/"))), std::chrono::milliseconds(50)),
            "timeout");
  EXPECT_EQ(failure(QUrl(QStringLiteral("no-scheme")), std::chrono::minutes(1)), "failure");
}

// Answers of web services (signed requests among them) never land in the disk cache that the
// app's one network manager keeps for images; an image fetched through the image cache does.
TEST(HttpSend, KeepsWebServiceAnswersOutOfTheImageDiskCache) {
  testing::app();
  LoopbackHttpServer server{[](const RecordedRequest&) {
    CannedResponse answer = CannedResponse::text("cacheable");
    answer.headers.emplace_back("Cache-Control", "public, max-age=3600");
    return answer;
  }};
  QAbstractNetworkCache* disk = network().cache();
  ASSERT_NE(disk, nullptr);
  const QUrl service(QString::fromStdString(server.url("/service?sig=secret")));
  EXPECT_EQ(testing::await(httpSend(QNetworkRequest(service))).status, 200);
  EXPECT_FALSE(disk->metaData(service).isValid());

  const QString image = QString::fromStdString(server.url("/cover.png"));
  EXPECT_EQ(testing::await(NetworkImageCache::instance().fetch(image)), QByteArray("cacheable"));
  EXPECT_TRUE(disk->metaData(QUrl(image)).isValid());
}

// Plug-in code and the documents naming it come over TLS; plain HTTP only from this machine.
TEST(RequireSecureAddress, AllowsTlsAndLoopbackOnly) {
  struct Case {
    const char* url;
    bool allowed;
  };
  for (const Case& c : {Case{"https://repo.example/list.json", true},
                        Case{"HTTPS://repo.example/a.cvx", true},
                        Case{"http://127.0.0.1:8080/list.json", true},
                        Case{"http://localhost/list.json", true},
                        Case{"http://[::1]:99/list.json", true},
                        Case{"http://repo.example/list.json", false},
                        Case{"http://127.0.0.1.repo.example/list.json", false},
                        Case{"ftp://127.0.0.1/list.json", false},
                        Case{"file:///tmp/list.json", false}}) {
    bool allowed = true;
    try {
      requireSecureAddress(QUrl(QString::fromLatin1(c.url)));
    } catch (const InsecureAddressError&) {
      allowed = false;
    }
    EXPECT_EQ(allowed, c.allowed) << c.url;
  }
}

}  // namespace
}  // namespace corvane::app
