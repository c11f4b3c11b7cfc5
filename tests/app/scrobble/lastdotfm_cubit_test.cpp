/*
 * Runs LastdotfmCubit with a real player and database against a loopback HTTP server that answers
 * as Last.fm would. A test stores tones with downloaded(), plays them with playToTheEnd(), and
 * reads with sent() the requests that the cubit made of it. Key and user name live in the
 * database, secret and session in the keyring, here a map in memory. Keyring backend, browser and
 * endpoints are static and are set before start(); a stored sign-in has to be there before start()
 * as well, since that is when it is restored.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QWidget>
#include <map>

#include "app/blocs/lastdotfm/lastdotfm_cubit.h"
#include "app/blocs/media_player/corvane_player_cubit.h"
#include "app/core/models/playlist.h"
#include "app/platform/connectivity_service.h"
#include "app/services/audio_session.h"
#include "app/services/corvane_music_player.h"
#include "app/services/db/dao/download_dao.h"
#include "app/services/db/dao/playlist_dao.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/services/db/dao/track_dao.h"
#include "app/services/plugin/plugin_key_secrets.h"
#include "app/services/scrobble/lastfm_secrets.h"
#include "tests/app/player/player_test_support.h"
#include "tests/app/scrobble/scrobble_test_support.h"

namespace corvane::app::scrobble::testing {
namespace {

using bridge::Track;
using player::testing::Tones;
using player::testing::waitUntil;

// A keyring that keeps its entries in memory, or one that is not there at all.
struct MemoryKeyring {
  std::map<QString, QString> entries;
  bool reachable = true;

  // The functions capture this object, so it has to outlive the backend and stay where it is. They
  // read reachable at each call, so a test can switch it. Arguments are taken by value, which
  // keeps them in the coroutine's own frame.
  LastFmSecrets::Backend backend() {
    return {[this](QString name) -> QCoro::Task<std::optional<QString>> {
              // Thrown inside a coroutine, so the caller meets the error when it awaits the task,
              // not when it makes the call.
              if (!reachable) throw plugins::KeySecretsError(true, QStringLiteral("none"));
              auto it = entries.find(name);
              // A missing entry is an empty optional, which is distinct from a stored empty
              // string.
              co_return it == entries.end() ? std::nullopt : std::optional(it->second);
            },
            [this](QString name, QString value) -> QCoro::Task<> {
              if (!reachable) throw plugins::KeySecretsError(true, QStringLiteral("none"));
              entries[name] = value;
              co_return;
            },
            [this](QString name) -> QCoro::Task<> {
              if (!reachable) throw plugins::KeySecretsError(true, QStringLiteral("none"));
              entries.erase(name);
              co_return;
            }};
  }
};

// The system's connectivity reports, made by the test.
class TestConnectivity : public platform::ConnectivityService {};

class LastdotfmCubitTest : public db::testing::DaoTest {
 protected:
  void SetUp() override {
    // Chosen before any player exists, so that the tones are not played in real time.
    player::testing::useUntimedOutput();
    DaoTest::SetUp();
    session.grantFocus = true;
    LastFmSecrets::backend() = keyring.backend();
    // The address that sign-in would open is recorded, and no browser is started.
    LastdotfmCubit::browser() = [this](const QUrl& url) { opened << url; };
    LastFmAPI::apiEndpoint = QString::fromStdString(server.url("/2.0/"));
    LastFmAPI::webRoot = QString::fromStdString(server.url(""));
    server.set_handler([](const RecordedRequest& r) {
      const auto params = paramsOf(r);
      const QString method =
          params.count(QStringLiteral("method")) ? params.at(QStringLiteral("method")) : QString();
      if (method == QStringLiteral("auth.getToken")) {
        return CannedResponse::text(R"({"token":"TOKEN1"})");
      }
      if (method == QStringLiteral("auth.getSession")) {
        return CannedResponse::text(R"({"session":{"name":"listener","key":"SESSION-7f3a"}})");
      }
      if (method == QStringLiteral("track.scrobble")) {
        return CannedResponse::text(R"({"scrobbles":{"@attr":{"accepted":1,"ignored":0}}})");
      }
      // Other methods, such as track.updateNowPlaying, get an empty object as their answer.
      return CannedResponse::text("{}");
    });
  }
  // Goes from user to used: the cubit holds a pointer to the player cubit, which is built over the
  // player. The player is stopped before it is destroyed, and is null if a test never called
  // start().
  void TearDown() override {
    cubit.reset();
    if (player) await(player->stop());
    playerCubit.reset();
    player.reset();
    LastFmAPI::clearAll();
    // The memory backend points into this fixture, so it must not stay installed once the fixture
    // is gone.
    LastFmSecrets::backend() = LastFmSecrets::keyring();
    DaoTest::TearDown();
  }

  // A downloaded tone whose track claims `durationMs`: the listening rule reads the track's
  // length, the player plays the short file as fast as it can.
  Track downloaded(const QString& id, const QString& title, quint64 durationMs) {
    const Track track(
        id, title,
        bridge::SharedList<bridge::ArtistSummary>(
            {bridge::ArtistSummary(QStringLiteral("a1"), QStringLiteral("Artist A"), std::nullopt,
                                   std::nullopt, std::nullopt),
             bridge::ArtistSummary(QStringLiteral("a2"), QStringLiteral("Artist B"), std::nullopt,
                                   std::nullopt, std::nullopt)}),
        std::nullopt, durationMs,
        bridge::Artwork(QString(), std::nullopt, std::nullopt, bridge::ImageLayout::square),
        std::nullopt, false, std::nullopt);
    db::TrackDAO tracks(db);
    db::DownloadDAO downloads(db, tracks, db::PlaylistDAO(db, tracks));
    // The second argument follows the claimed length, 700 for 200999 ms and 530 for 30000 ms, so
    // tracks of different length ask for different tones.
    const QFileInfo info(Tones::instance().tone(1, 500 + static_cast<int>(durationMs / 1000)));
    await(downloads.putDownloadRecord(info.fileName(), info.absolutePath(), std::nullopt, track));
    return track;
  }

  // The player and the holder over it, with the scrobbling setting as given and a clock that
  // moves 50 seconds on at every reading, so every stretch of play is long.
  void start(bool scrobbling) {
    await(db::SettingsDAO(db).putSettingBool(QStringLiteral("lastFMScrobble"), scrobbling));
    player = std::make_unique<player::CorvaneMusicPlayer>(
        player::CorvaneMusicPlayer::Options{db, nullptr, &session});
    // Both restores are awaited, this one and the cubit's below, so that a test does not begin to
    // play while either is still running.
    await(player->sessionRestored());
    playerCubit = std::make_unique<blocs::CorvanePlayerCubit>(*player);
    cubit = std::make_unique<LastdotfmCubit>(db::CacheDAO(db), playerCubit.get(), nullptr,
                                             db::SettingsDAO(db), &connectivity,
                                             [t = QDateTime::currentDateTimeUtc()]() mutable {
                                               t = t.addSecs(50);
                                               return t;
                                             });
    await(cubit->restored());
  }

  // Puts each entry where a real sign-in would leave it. Call it before start().
  void signInStored() {
    await(db::CacheDAO(db).putApiToken(LastdotfmCubit::keyEntry, QStringLiteral("KEY")));
    await(db::CacheDAO(db).putApiToken(LastdotfmCubit::usernameEntry, QStringLiteral("listener")));
    keyring.entries[LastdotfmCubit::secretEntry] = QStringLiteral("SECRET");
    keyring.entries[LastdotfmCubit::sessionEntry] = QStringLiteral("SESSION-7f3a");
  }

  // Gives the parameters of the requests made so far for one method. The server is asked anew at
  // each call, so the function can be polled.
  std::vector<std::map<QString, QString>> sent(const QString& method) const {
    std::vector<std::map<QString, QString>> found;
    for (const auto& request : server.requests()) {
      // A copy, as the lookup below adds an empty entry when a request has no method.
      auto params = paramsOf(request);
      if (params[QStringLiteral("method")] == method) found.push_back(params);
    }
    return found;
  }

  // The list must not be empty, as its last track is what is waited for. A failed ASSERT here
  // leaves only this helper, and the calling test goes on.
  void playToTheEnd(const QList<Track>& tracks) {
    await(player->loadPlaylist(app::Playlist(tracks, "Q", PlaylistType::album), true));
    ASSERT_TRUE(waitUntil([&] {
      // Both conditions are needed: the engine can also be idle before play has begun, and the
      // last track is current while it is still playing.
      return player->currentMedia().id() == tracks.last().id() &&
             player->engine().state() == player::EngineState::idle;
    }));
  }

  // These come before the player and the cubits, which hold pointers to session and connectivity.
  // Members are destroyed in reverse order, so what is pointed to goes last.
  MemoryKeyring keyring;
  QList<QUrl> opened;
  LoopbackHttpServer server;
  TestConnectivity connectivity;
  player::AudioSession session;
  std::unique_ptr<player::CorvaneMusicPlayer> player;
  std::unique_ptr<blocs::CorvanePlayerCubit> playerCubit;
  std::unique_ptr<LastdotfmCubit> cubit;
};

TEST_F(LastdotfmCubitTest, APlayThatMeetsTheListeningRuleIsScrobbledAndATooShortOneIsNot) {
  signInStored();
  start(true);
  ASSERT_TRUE(std::holds_alternative<LastdotfmIntialized>(cubit->state()));
  // 200999 ms is reported as 200 seconds below: the length is cut down to whole seconds, not
  // rounded to 201.
  const Track counted = downloaded(QStringLiteral("p::long"), QStringLiteral("Long Song"), 200999);
  // A track must be longer than 30 seconds to be scrobbled, so one of exactly 30000 ms is just too
  // short.
  const Track tooShort = downloaded(QStringLiteral("p::short"), QStringLiteral("Jingle"), 30000);
  playToTheEnd({counted, tooShort});

  // Waiting for pending to reach 0 as well makes sure the reply has been handled, not just that
  // the request has arrived.
  ASSERT_TRUE(waitUntil([&] {
    return sent(QStringLiteral("track.scrobble")).size() == 1 &&
           cubit->scrobbleStatus().pending == 0;
  }));
  auto scrobble = sent(QStringLiteral("track.scrobble")).front();
  EXPECT_EQ(scrobble[QStringLiteral("track[0]")], QStringLiteral("Long Song"));
  EXPECT_EQ(scrobble[QStringLiteral("artist[0]")], QStringLiteral("Artist A, Artist B"));
  EXPECT_EQ(scrobble[QStringLiteral("duration[0]")], QStringLiteral("200"));
  EXPECT_EQ(scrobble[QStringLiteral("sk")], QStringLiteral("SESSION-7f3a"));
  // Plays are numbered within a request, so a second index would mean that the short track had
  // been sent along with the first.
  EXPECT_EQ(scrobble.count(QStringLiteral("track[1]")), 0u);
  // Both tracks were announced as they began, once each.
  ASSERT_TRUE(waitUntil([&] { return sent(QStringLiteral("track.updateNowPlaying")).size() == 2; }));
  // The short track is announced even though it is not scrobbled; the listening rule applies to
  // scrobbles alone.
  EXPECT_EQ(sent(QStringLiteral("track.updateNowPlaying"))[1][QStringLiteral("track")],
            QStringLiteral("Jingle"));
  EXPECT_EQ(cubit->scrobbleStatus().lastTrack, QStringLiteral("Long Song · Artist A, Artist B"));
}

TEST_F(LastdotfmCubitTest, WithScrobblingOffAPlayIsNeitherAnnouncedNorQueued) {
  signInStored();
  start(false);
  // The cubit is signed in here, so the setting is the one thing that holds the play back.
  playToTheEnd({downloaded(QStringLiteral("p::off"), QStringLiteral("Unheard"), 200000)});
  // A later play with scrobbling on is the witness that the first one left nothing behind.
  await(db::SettingsDAO(db).putSettingBool(QStringLiteral("lastFMScrobble"), true));
  // The same cubit is still running, so the changed setting has to take effect without a restart.
  playToTheEnd({downloaded(QStringLiteral("p::on"), QStringLiteral("Heard"), 200000)});
  ASSERT_TRUE(waitUntil([&] {
    return sent(QStringLiteral("track.scrobble")).size() == 1 &&
           cubit->scrobbleStatus().pending == 0;
  }));
  EXPECT_EQ(sent(QStringLiteral("track.scrobble"))[0][QStringLiteral("track[0]")],
            QStringLiteral("Heard"));
  for (const auto& notice : sent(QStringLiteral("track.updateNowPlaying"))) {
    EXPECT_NE(notice.at(QStringLiteral("track")), QStringLiteral("Unheard"));
  }
}

TEST_F(LastdotfmCubitTest, PlaysQueuedWhileOfflineAreSentOnceTheConnectionIsBack) {
  signInStored();
  // Nothing answers: the service cannot be reached.
  const QString live = LastFmAPI::apiEndpoint;
  // Points to a loopback port where nothing is expected to listen, so requests fail at once. It is
  // set before start(), so that the first try already fails.
  LastFmAPI::apiEndpoint = QStringLiteral("http://127.0.0.1:1/2.0/");
  start(true);
  playToTheEnd({downloaded(QStringLiteral("p::long"), QStringLiteral("Long Song"), 200000)});
  // The failed play stays in the queue, counted as pending, while the cubit is in its retrying
  // phase.
  ASSERT_TRUE(waitUntil([&] {
    return cubit->scrobbleStatus().phase == ScrobblePhase::retrying &&
           cubit->scrobbleStatus().pending == 1;
  }));
  EXPECT_EQ(cubit->scrobbleStatus().issue, ScrobbleIssue::network);

  // A report of no link is no reason to try again (a try clears the shown problem at once).
  Q_EMIT connectivity.reported({QStringLiteral("none")});
  EXPECT_EQ(cubit->scrobbleStatus().issue, ScrobbleIssue::network);

  // The link is back and the service answers.
  LastFmAPI::apiEndpoint = live;
  Q_EMIT connectivity.reported({QStringLiteral("wifi")});
  ASSERT_TRUE(waitUntil([&] { return cubit->scrobbleStatus().pending == 0; }));
  // The failed tries went to the dead endpoint and never reached this server, so one request means
  // that the play was sent once.
  ASSERT_EQ(sent(QStringLiteral("track.scrobble")).size(), 1u);
  EXPECT_EQ(sent(QStringLiteral("track.scrobble"))[0][QStringLiteral("track[0]")],
            QStringLiteral("Long Song"));
  EXPECT_EQ(cubit->scrobbleStatus().phase, ScrobblePhase::idle);
  EXPECT_FALSE(cubit->scrobbleStatus().issue.has_value());
}

TEST_F(LastdotfmCubitTest, SignInKeepsTheSecretsInTheKeyringOnlyAndRemoveForgetsThem) {
  start(true);
  // The key is given with spaces around it, and the address opened below shows that they are
  // trimmed.
  const QString token = await(cubit->startAuth(QStringLiteral(" KEY "), QStringLiteral("SECRET")));
  EXPECT_EQ(token, QStringLiteral("TOKEN1"));
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0].toString(), QString::fromStdString(server.url("")) +
                                      QStringLiteral("/api/auth/?api_key=KEY&token=TOKEN1"));
  await(cubit->fetchSessionkey(QStringLiteral("KEY"), QStringLiteral("SECRET"), token));
  EXPECT_EQ(cubit->state(), (LastdotfmState{LastdotfmIntialized{
                                QStringLiteral("KEY"), QStringLiteral("SECRET"),
                                QStringLiteral("SESSION-7f3a"), QStringLiteral("listener")}}));
  // The key is the last entry written.
  ASSERT_TRUE(waitUntil([&] {
    return await(db::CacheDAO(db).getApiToken(LastdotfmCubit::keyEntry)) == QStringLiteral("KEY");
  }));
  EXPECT_EQ(await(db::CacheDAO(db).getApiToken(LastdotfmCubit::usernameEntry)),
            QStringLiteral("listener"));
  EXPECT_EQ(keyring.entries[LastdotfmCubit::sessionEntry], QStringLiteral("SESSION-7f3a"));
  EXPECT_EQ(keyring.entries[LastdotfmCubit::secretEntry], QStringLiteral("SECRET"));
  // Secret and session must not turn up in the database, not even as a second copy.
  EXPECT_EQ(await(db::CacheDAO(db).getApiToken(LastdotfmCubit::sessionEntry)), std::nullopt);
  EXPECT_EQ(await(db::CacheDAO(db).getApiToken(LastdotfmCubit::secretEntry)), std::nullopt);

  // A new start restores the sign-in from there.
  cubit.reset();
  cubit = std::make_unique<LastdotfmCubit>(db::CacheDAO(db), playerCubit.get(), nullptr,
                                           db::SettingsDAO(db), &connectivity);
  await(cubit->restored());
  EXPECT_TRUE(std::holds_alternative<LastdotfmIntialized>(cubit->state()));
  EXPECT_TRUE(LastFmAPI::isAuthenticated);

  // The state changes within the call, while the stored entries are removed afterwards, hence the
  // wait below.
  cubit->remove();
  EXPECT_EQ(cubit->state(), LastdotfmState{LastdotfmInitial{}});
  EXPECT_FALSE(LastFmAPI::isAuthenticated);
  ASSERT_TRUE(waitUntil([&] { return keyring.entries.empty(); }));
  // An absent key and an empty one both count as forgotten.
  EXPECT_EQ(await(db::CacheDAO(db).getApiToken(LastdotfmCubit::keyEntry)).value_or(QString()),
            QString());
}

TEST_F(LastdotfmCubitTest, WithoutAKeyringTheSignInLastsTheRunAndNothingIsStored) {
  // Set before start(), so that restoring the sign-in meets the missing keyring too.
  keyring.reachable = false;
  start(true);
  bool told = false;
  QObject::connect(cubit.get(), &LastdotfmCubit::credentialsNotStored,
                   [&](bool noKeyring) { told = noKeyring; });
  const QString token = await(cubit->startAuth(QStringLiteral("KEY"), QStringLiteral("SECRET")));
  await(cubit->fetchSessionkey(QStringLiteral("KEY"), QStringLiteral("SECRET"), token));
  EXPECT_TRUE(std::holds_alternative<LastdotfmIntialized>(cubit->state()));
  // The signal tells that storing was tried and failed. Checking the database before it could pass
  // just because nothing had been tried yet.
  ASSERT_TRUE(waitUntil([&] { return told; }));
  // Key and user name are checked too: without the secrets they would be half a sign-in for the
  // next start to find.
  for (const QString& entry : {LastdotfmCubit::keyEntry, LastdotfmCubit::usernameEntry,
                               LastdotfmCubit::secretEntry, LastdotfmCubit::sessionEntry}) {
    EXPECT_EQ(await(db::CacheDAO(db).getApiToken(entry)), std::nullopt) << entry.toStdString();
  }
}

}  // namespace
}  // namespace corvane::app::scrobble::testing
