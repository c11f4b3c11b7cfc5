#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "tests/app/scrobble/scrobble_test_support.h"

namespace corvane::app::scrobble::testing {
namespace {

class LastFmApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db::testing::app();
    signIn(server);
  }
  void TearDown() override {
    LastFmAPI::clearAll();
    LastFmAPI::postTimeout = std::chrono::milliseconds(20000);
  }
  LoopbackHttpServer server;
};

ScrobbleTrack play(QString title, qint64 at = 1700000000) {
  return ScrobbleTrack::create(QStringLiteral("Artist"), std::move(title), at);
}

TEST(LastFmSigning, SortsKeysByCodeUnitAndAppendsTheSecret) {
  EXPECT_EQ(LastFmAPI::generateApiSig({{QStringLiteral("method"), QStringLiteral("auth.getToken")},
                                       {QStringLiteral("api_key"), QStringLiteral("K")}},
                                      QStringLiteral("S")),
            md5(QStringLiteral("api_keyKmethodauth.getTokenS")));
  // "album[0]" < "api_key" < "artist[0]"
  EXPECT_EQ(LastFmAPI::generateApiSig({{QStringLiteral("artist[0]"), QStringLiteral("A")},
                                       {QStringLiteral("api_key"), QStringLiteral("K")},
                                       {QStringLiteral("album[0]"), QStringLiteral("B")}},
                                      QStringLiteral("S")),
            md5(QStringLiteral("album[0]Bapi_keyKartist[0]AS")));
}

TEST(LastFmSigning, IndexedParametersOfABatchEntry) {
  const LastFmParams bare = play(QStringLiteral("Song")).toParams(3);
  const LastFmParams expectedBare{{QStringLiteral("artist[3]"), QStringLiteral("Artist")},
                                  {QStringLiteral("track[3]"), QStringLiteral("Song")},
                                  {QStringLiteral("timestamp[3]"), QStringLiteral("1700000000")},
                                  {QStringLiteral("chosenByUser[3]"), QStringLiteral("0")}};
  EXPECT_EQ(bare, expectedBare);
  const auto full = ScrobbleTrack::create(QStringLiteral("A"), QStringLiteral("T"), 5,
                                          QStringLiteral("Album"), 201)
                        .toParams(0);
  ASSERT_EQ(full.size(), 6);
  EXPECT_EQ(full[3],
            (QPair<QString, QString>{QStringLiteral("album[0]"), QStringLiteral("Album")}));
  EXPECT_EQ(full[4],
            (QPair<QString, QString>{QStringLiteral("duration[0]"), QStringLiteral("201")}));
}

TEST(ScrobbleTrackForm, StoredFormRoundTripsAndRefusesBrokenValues) {
  const auto track =
      ScrobbleTrack::create(QStringLiteral("A \"q\""), QStringLiteral("T"), 7, std::nullopt, 30);
  EXPECT_EQ(track.toJson(), QStringLiteral("{\"artist\":\"A \\\"q\\\"\",\"trackName\":\"T\","
                                           "\"timestamp\":7,\"album\":null,\"duration\":30,"
                                           "\"chosenByUser\":false}"));
  EXPECT_EQ(ScrobbleTrack::fromMap(QJsonDocument::fromJson(track.toJson().toUtf8()).object()),
            track);
  EXPECT_GT(ScrobbleTrack::create(QStringLiteral("A"), QStringLiteral("T"), 0).timestamp,
            1700000000);

  const QJsonObject good = track.toMap();
  for (const auto& [key, bad] : std::vector<std::pair<QString, QJsonValue>>{
           {QStringLiteral("artist"), QJsonValue(3)},
           {QStringLiteral("timestamp"), QJsonValue(QStringLiteral("7"))},
           {QStringLiteral("timestamp"), QJsonValue(1.5)},
           {QStringLiteral("chosenByUser"), QJsonValue()},
           {QStringLiteral("album"), QJsonValue(1)}}) {
    QJsonObject broken = good;
    broken.insert(key, bad);
    EXPECT_THROW(ScrobbleTrack::fromMap(broken), std::invalid_argument) << key.toStdString();
  }
  QJsonObject withoutOptionals = good;
  withoutOptionals.remove(QStringLiteral("album"));
  withoutOptionals.remove(QStringLiteral("duration"));
  EXPECT_FALSE(ScrobbleTrack::fromMap(withoutOptionals).duration.has_value());
}

TEST_F(LastFmApiTest, ScrobbleOutcomesFromStatusAndBody) {
  struct Case {
    int status;
    std::string body;
    ScrobbleOutcome outcome;
  };
  const std::vector<Case> cases = {
      {200, R"({"scrobbles":{"@attr":{"accepted":1,"ignored":0}}})", ScrobbleOutcome::success},
      {503, "down", ScrobbleOutcome::retryable},
      {429, "", ScrobbleOutcome::retryable},
      {400, R"({"error":9,"message":"Invalid session key"})", ScrobbleOutcome::authFailed},
      {200, R"({"error":"11","message":"Service Offline"})", ScrobbleOutcome::retryable},
      {200, R"({"error":6,"message":"Invalid parameters"})", ScrobbleOutcome::rejected},
      {200, "not json", ScrobbleOutcome::rejected},
      {404, "", ScrobbleOutcome::rejected},
      {500, R"({"error":"x"})", ScrobbleOutcome::rejected},
  };
  for (const auto& c : cases) {
    server.set_handler(
        [&](const RecordedRequest&) { return CannedResponse::text(c.body, c.status); });
    EXPECT_EQ(await(LastFmAPI::scrobble({play(QStringLiteral("S"))})), c.outcome)
        << c.status << " " << c.body;
  }
}

TEST_F(LastFmApiTest, AScrobbleIsASignedFormPost) {
  server.set_handler([](const RecordedRequest&) { return CannedResponse::text("{}"); });
  ASSERT_EQ(await(LastFmAPI::scrobble({play(QStringLiteral("One")), play(QStringLiteral("Two"))})),
            ScrobbleOutcome::success);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/2.0/");
  auto params = paramsOf(requests[0]);
  EXPECT_EQ(params[QStringLiteral("format")], QStringLiteral("json"));
  EXPECT_EQ(params[QStringLiteral("sk")], QStringLiteral("SESSION"));
  EXPECT_EQ(params[QStringLiteral("track[1]")], QStringLiteral("Two"));
  const QString sig = params[QStringLiteral("api_sig")];
  params.erase(QStringLiteral("api_sig"));
  params.erase(QStringLiteral("format"));
  QString signedText;  // std::map iterates in code-unit order of the keys
  for (const auto& [k, v] : params) signedText += k + v;
  EXPECT_EQ(sig, md5(signedText + QStringLiteral("SECRET")));
}

TEST_F(LastFmApiTest, BatchesThatNeedNoRequest) {
  EXPECT_EQ(await(LastFmAPI::scrobble({})), ScrobbleOutcome::success);
  EXPECT_EQ(await(LastFmAPI::scrobble(QList<ScrobbleTrack>(51, play(QStringLiteral("S"))))),
            ScrobbleOutcome::rejected);
  EXPECT_TRUE(server.requests().empty());
  LastFmAPI::clearKeys();
  EXPECT_EQ(await(LastFmAPI::scrobble({play(QStringLiteral("S"))})), ScrobbleOutcome::authFailed);
  await(LastFmAPI::updateNowPlaying(play(QStringLiteral("S"))));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(LastFmApiTest, NoAnswerInTimeOrNoServerIsRetryable) {
  LastFmAPI::postTimeout = std::chrono::milliseconds(100);
  server.set_handler([](const RecordedRequest&) {
    auto slow = CannedResponse::text("{}");
    slow.delay = std::chrono::milliseconds(2000);
    return slow;
  });
  EXPECT_EQ(await(LastFmAPI::scrobble({play(QStringLiteral("S"))})), ScrobbleOutcome::retryable);
  await(LastFmAPI::updateNowPlaying(play(QStringLiteral("S"))));  // swallowed

  LastFmAPI::apiEndpoint = QStringLiteral("http://127.0.0.1:1/2.0/");
  EXPECT_EQ(await(LastFmAPI::scrobble({play(QStringLiteral("S"))})), ScrobbleOutcome::retryable);
}

TEST_F(LastFmApiTest, SignInFlow) {
  server.set_handler([](const RecordedRequest& r) {
    const auto params = paramsOf(r);
    if (params.at(QStringLiteral("method")) == QStringLiteral("auth.getToken")) {
      return CannedResponse::text(R"({"token":"TOKEN"})");
    }
    return CannedResponse::text(R"({"session":{"name":"listener","key":"NEWSESSION"}})");
  });
  LastFmAPI::clearAll();
  EXPECT_THROW(LastFmAPI::getAuthUrl(QStringLiteral("T")), LastFmException);
  LastFmAPI::setAPIKey(QStringLiteral("KEY"));
  LastFmAPI::setAPIKey(QString());  // keeps the key
  LastFmAPI::setAPISecret(QStringLiteral("SECRET"));

  const QString token = await(LastFmAPI::fetchRequestToken());
  EXPECT_EQ(token, QStringLiteral("TOKEN"));
  EXPECT_EQ(LastFmAPI::getAuthUrl(token),
            LastFmAPI::webRoot + QStringLiteral("/api/auth/?api_key=KEY&token=TOKEN"));
  const auto first = paramsOf(server.requests()[0]);
  EXPECT_EQ(first.at(QStringLiteral("api_sig")),
            md5(QStringLiteral("api_keyKEYmethodauth.getTokenSECRET")));

  const auto session = await(LastFmAPI::fetchSessionKey(token));
  EXPECT_EQ(session.value(QStringLiteral("key")), QStringLiteral("NEWSESSION"));
  EXPECT_EQ(session.value(QStringLiteral("name")), QStringLiteral("listener"));
  EXPECT_TRUE(LastFmAPI::isAuthenticated);
  EXPECT_EQ(LastFmAPI::username(), QStringLiteral("listener"));
}

TEST_F(LastFmApiTest, SignInFailuresCarryTheirText) {
  const auto message = [](auto&& call) {
    try {
      call();
    } catch (const LastFmException& e) {
      return QString::fromUtf8(e.what());
    }
    return QString();
  };
  server.set_handler([](const RecordedRequest&) { return CannedResponse::text(R"({"other":1})"); });
  EXPECT_EQ(message([] { await(LastFmAPI::fetchRequestToken()); }),
            QStringLiteral("Failed to retrieve authentication token"));
  EXPECT_EQ(message([] { await(LastFmAPI::fetchSessionKey(QStringLiteral("T"))); }),
            QStringLiteral("Failed to retrieve session key"));
  LastFmAPI::clearAll();
  EXPECT_EQ(message([] { await(LastFmAPI::fetchRequestToken()); }),
            QStringLiteral("LastFM API not initialized."));
  EXPECT_EQ(message([] { await(LastFmAPI::getUserRecommendedList()); }),
            QStringLiteral("LastFM API not initialized."));
}

TEST_F(LastFmApiTest, RecommendedStationOfTheUser) {
  LastFmAPI::setUsername(QStringLiteral("a listener"));
  server.set_handler([](const RecordedRequest& r) {
    if (r.target == "/player/station/user/a%20listener/recommended") {
      return CannedResponse::text(R"({"playlist":[{"name":"Song"}]})");
    }
    return CannedResponse::text("", 404);
  });
  const QJsonDocument station = await(LastFmAPI::getUserRecommendedList());
  EXPECT_EQ(station.object().value(QStringLiteral("playlist")).toArray().size(), 1);
  EXPECT_EQ(server.requests()[0].method, "GET");

  LastFmAPI::setUsername(QStringLiteral("nobody"));
  EXPECT_THROW(await(LastFmAPI::getUserRecommendedList()), LastFmException);
}

}  // namespace
}  // namespace corvane::app::scrobble::testing
