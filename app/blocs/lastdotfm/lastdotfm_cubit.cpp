/*
 * Ties the player to Last.fm. Player events prompt samples of the current track, a session tracker
 * turns these into now-playing notices and scrobbles, and the scrobbles go through a stored queue.
 * The signed-in account lives in the static state of LastFmAPI; restore() fills it from the cache
 * and the secret store, fetchSessionkey() after a sign-in, and remove() empties it. Much of the
 * work runs in detached coroutines, which hold a copy of the shared `alive_` flag to learn after a
 * wait whether the cubit is gone.
 */
#include "app/blocs/lastdotfm/lastdotfm_cubit.h"

#include <QJsonArray>
#include <QJsonObject>

#include "app/blocs/media_player/corvane_player_cubit.h"
#include "app/core/constants/sentinel_values.h"
#include "app/core/log/named_log.h"
#include "app/core/utils/settle.h"
#include "app/platform/connectivity_service.h"
#include "app/plugins/utils/async_utils.h"
#include "app/services/corvane_music_player.h"
#include "app/services/meta_resolver/chart_item_resolver.h"
#include "app/services/meta_resolver/cross_plugin_resolver.h"
#include "app/services/plugin/plugin_key_secrets.h"
#include "app/services/scrobble/lastfm_secrets.h"
#include "app/utils/launch_url.h"

namespace corvane::app {

namespace {

constexpr const char* kLastdotfmCubitLog = "Last.FM";

// These two entries are kept in LastFmSecrets, the others in the cache; getApiToken() picks the
// store by this test.
bool isSecretEntry(const QString& entry) {
  return entry == LastdotfmCubit::secretEntry || entry == LastdotfmCubit::sessionEntry;
}

// Whole seconds, cut off rather than rounded: 215900 ms gives 215. An unknown length gives 0,
// which entryOf() turns back into no duration.
qint64 trackDurationSec(const bridge::Track& track) {
  return track.durationMs() ? static_cast<qint64>(*track.durationMs() / 1000) : 0;
}

// Two artists "A" and "B" give "A, B"; no artists, or one with an empty name, give "Unknown".
QString artistOf(const bridge::Track& track) {
  QStringList names;
  for (const auto& artist : track.artists().get()) names << artist.name();
  const QString joined = names.join(QStringLiteral(", "));
  return joined.isEmpty() ? QStringLiteral("Unknown") : joined;
}

}  // namespace

LastdotfmCubit::LastdotfmCubit(db::CacheDAO cache, blocs::CorvanePlayerCubit* player,
                               plugins::PluginService* pluginService, db::SettingsDAO settings,
                               platform::ConnectivityService* connectivity, Clock clock,
                               QObject* parent)
    : Cubit(LastdotfmInitial{}, parent),
      cache_(cache),
      player_(player),
      pluginService_(pluginService),
      settings_(settings) {
  // The client's keys and flag are static and outlast any one cubit, so a new cubit starts signed
  // out until restore() finds an account.
  scrobble::LastFmAPI::clearKeys();
  scrobble::LastFmAPI::isAuthenticated = false;
  queue_ = std::make_unique<scrobble::ScrobbleQueue>(cache_, scrobble::LastFmProvider());
  connect(queue_.get(), &scrobble::ScrobbleQueue::statusChanged, this,
          &LastdotfmCubit::scrobbleStatusChanged);
  tracker_ = std::make_unique<scrobble::PlaybackSessionTracker<bridge::Track>>(
      [](const bridge::Track& track) {
        if (isTrackNull(track)) return QString();
        // The key by which tracks are told apart: id "a1" with title "Song" gives "a1|Song", so
        // the same id under another title is another track.
        return track.id() + u'|' + track.title();
      },
      &trackDurationSec, [this](const bridge::Track& track) { sendNowPlaying(track); },
      [this](const bridge::Track& track, qint64 startedAt) { onScrobble(track, startedAt); },
      clock ? std::move(clock) : Clock(&QDateTime::currentDateTimeUtc));
  // Started after the queue is made, because restore() uses it. The shared future lets restored()
  // wait for this same run instead of starting another.
  restoring_ = plugins::SharedFuture<void>::start(restore());
  // Takes a sample at once, so the tracker must exist by now.
  wirePlayer();
  if (connectivity) {
    connectivity_ = connect(connectivity, &platform::ConnectivityService::reported, this,
                            [this](const QStringList& kinds) {
                              if (lastKinds_ == kinds) return;
                              lastKinds_ = kinds;
                              // Any new report without "none" wakes the queue, whatever kinds it
                              // lists.
                              if (!kinds.contains(QStringLiteral("none"))) queue_->kick();
                            });
  }
}

LastdotfmCubit::~LastdotfmCubit() {
  // Stops the event sources while the members still exist; the flag is cleared after that, for
  // coroutines still waiting.
  close();
  *alive_ = false;
}

// Returns a reference to the one shared opener, so a caller can replace it; startAuth() skips an
// empty one.
LastdotfmCubit::OpenUrl& LastdotfmCubit::browser() {
  static OpenUrl open = [](const QUrl& url) { launch_Url(url); };
  return open;
}

QCoro::Task<> LastdotfmCubit::restored() {
  auto waiting = restoring_.get();
  co_await waiting;
}

// Signs in from the stored values if all four are there, then starts the scrobble queue in either
// case.
QCoro::Task<> LastdotfmCubit::restore() {
  auto alive = alive_;
  log::info(kLastdotfmCubitLog, QStringLiteral("Getting Last.FM Keys from DB"));
  auto username = co_await cache_.getApiToken(usernameEntry);
  auto key = co_await cache_.getApiToken(keyEntry);
  std::optional<QString> secret;
  std::optional<QString> session;
  if (!*alive) co_return;
  // An empty string counts as absent, since forgetStored() overwrites both entries with one.
  // Without an account the secret store is not read at all.
  if (username && !username->isEmpty() && key && !key->isEmpty()) {
    // The coroutine reaches its captures through this closure, so the closure has to last until
    // the wait below has ended.
    const auto readSecrets = [&]() -> QCoro::Task<> {
      secret = co_await scrobble::LastFmSecrets::read(secretEntry);
      if (!*alive) co_return;
      if (secret && !secret->isEmpty())
        session = co_await scrobble::LastFmSecrets::read(sessionEntry);
    };
    // Without the keyring there is nothing to restore; the user signs in again.
    auto reading =
        logged(kLastdotfmCubitLog, QStringLiteral("Could not read the stored Last.fm secrets:"),
               readSecrets);
    co_await reading;
  }
  if (!*alive) co_return;
  const auto set = [](const std::optional<QString>& v) { return v && !v->isEmpty(); };
  if (set(key) && set(secret) && set(username)) {
    scrobble::LastFmAPI::setAPIKey(*key);
    scrobble::LastFmAPI::setAPISecret(*secret);
    // With a key and secret but no session, the client gets its keys, yet the cubit stays in its
    // initial state.
    if (set(session)) {
      scrobble::LastFmAPI::setSession(*session);
      scrobble::LastFmAPI::setUsername(*username);
      scrobble::LastFmAPI::isAuthenticated = true;
      emitState(LastdotfmIntialized{*key, *secret, *session, *username});
    }
  }
  // Runs without a sign-in too, since scrobbles are queued regardless of one. Older entries are
  // migrated before the queue is first woken.
  const auto startQueue = [&]() -> QCoro::Task<> {
    co_await queue_->migrateLegacy();
    if (!*alive) co_return;
    queue_->kick();
    co_await queue_->refreshPending();
  };
  auto starting =
      logged(kLastdotfmCubitLog, QStringLiteral("Scrobble queue start failed:"), startQueue);
  co_await starting;
}

// Without a player nothing is tracked. The values carried by the streams are ignored: each event
// just prompts sample(), which reads the present state from the player itself.
void LastdotfmCubit::wirePlayer() {
  if (!player_) return;
  player::CorvaneMusicPlayer& music = player_->musicPlayer();
  player::PlayerEngine& engine = music.engine();
  subscriptions_.push_back(engine.playingStream().listen([this](bool) { sample(); }));
  subscriptions_.push_back(engine.stateStream().listen([this](player::EngineState) { sample(); }));
  subscriptions_.push_back(engine.durationStream().listen([this](player::Duration) { sample(); }));
  subscriptions_.push_back(engine.completionStream().listen([this](const std::monostate&) {
    // Brings the tracker up to date before it is told that the track has ended.
    sample();
    tracker_->onCompleted();
  }));
  // Picks up a track that was already playing when the cubit was made.
  sample();
}

void LastdotfmCubit::sample() {
  if (!player_ || isClosed()) return;
  player::CorvaneMusicPlayer& music = player_->musicPlayer();
  std::optional<bridge::Track> current = music.queueManager().currentTrack();
  // A null track counts as no track, so the tracker sees one form of "nothing loaded".
  if (current && isTrackNull(*current)) current.reset();
  tracker_->update(music.engine().playing(), current);
}

QCoro::Task<bool> LastdotfmCubit::enabled() const {
  auto reading = settings_.getSettingBool(QStringLiteral("lastFMScrobble"));
  const std::optional<bool> on = co_await reading;
  // Scrobbling is off until the setting has been stored as true.
  co_return on.value_or(false);
}

scrobble::ScrobbleTrack LastdotfmCubit::entryOf(const bridge::Track& track, qint64 startedAt) {
  std::optional<QString> album;
  if (track.album()) album = track.album()->title();
  std::optional<qint64> duration;
  if (const qint64 seconds = trackDurationSec(track); seconds > 0) duration = seconds;
  return scrobble::ScrobbleTrack::create(artistOf(track), track.title(), startedAt, album, duration,
                                         false);
}

void LastdotfmCubit::sendNowPlaying(const bridge::Track& track) {
  // Captures nothing and takes all it needs as parameters: those are copied into the coroutine's
  // frame, while captures would die with the lambda when this method returns.
  auto task = [](LastdotfmCubit* self, std::shared_ptr<bool> alive,
                 bridge::Track track) -> QCoro::Task<> {
    const bool on = co_await self->enabled();
    // Without a sign-in the notice is dropped, whereas onScrobble() queues its entry all the same.
    if (!*alive || !on || !scrobble::LastFmAPI::isAuthenticated) co_return;
    co_await scrobble::LastFmAPI::updateNowPlaying(entryOf(track));
  };
  plugins::startDetached(
      logged(kLastdotfmCubitLog, QStringLiteral("nowPlaying error:"), task(this, alive_, track)));
}

// Called by the tracker with the start time of the play, which is stored with the entry so that a
// late submission still carries it.
void LastdotfmCubit::onScrobble(const bridge::Track& track, qint64 startedAt) {
  auto task = [](LastdotfmCubit* self, std::shared_ptr<bool> alive, bridge::Track track,
                 qint64 startedAt) -> QCoro::Task<> {
    const bool on = co_await self->enabled();
    if (!*alive || !on) co_return;
    log::info(kLastdotfmCubitLog, QStringLiteral("Scrobbling: ") + track.title());
    // Kept until the client can send, whether or not anyone is signed in yet.
    co_await self->queue_->enqueue(entryOf(track, startedAt));
  };
  plugins::startDetached(logged(kLastdotfmCubitLog, QStringLiteral("Queueing a scrobble failed:"),
                                task(this, alive_, track, startedAt)));
}

// First half of the sign-in: opens the approval page and returns the token, which the caller hands
// to fetchSessionkey() once the user has approved. A failed token request is not caught here and
// reaches the caller.
QCoro::Task<QString> LastdotfmCubit::startAuth(QString apiKey, QString apiSecret) {
  scrobble::LastFmAPI::setAPIKey(apiKey.trimmed());
  scrobble::LastFmAPI::setAPISecret(apiSecret.trimmed());
  auto alive = alive_;
  const QString token = co_await scrobble::LastFmAPI::fetchRequestToken();
  const QString address = scrobble::LastFmAPI::getAuthUrl(token);
  if (*alive && browser()) browser()(QUrl(address));
  co_return token;
}

// Second half of the sign-in. The request is given the token alone and relies on the keys
// startAuth() put into the client; the key and secret passed here are stored and published.
QCoro::Task<> LastdotfmCubit::fetchSessionkey(QString apiKey, QString apiSecret, QString token) {
  auto alive = alive_;
  apiKey = apiKey.trimmed();
  apiSecret = apiSecret.trimmed();
  const auto signIn = [&]() -> QCoro::Task<> {
    const QMap<QString, QString> session = co_await scrobble::LastFmAPI::fetchSessionKey(token);
    if (!*alive) co_return;
    const QString name = session.value(QStringLiteral("name"));
    const QString key = session.value(QStringLiteral("key"));
    // Detached, so the sign-in holds for this run even when storing it fails; storeCredentials()
    // reports that on its own.
    plugins::startDetached(storeCredentials(name, apiSecret, apiKey, key));
    if (!key.isEmpty() && !apiKey.isEmpty() && !apiSecret.isEmpty()) {
      scrobble::LastFmAPI::setSession(key);
      scrobble::LastFmAPI::setUsername(name);
      scrobble::LastFmAPI::isAuthenticated = true;
      queue_->kick();
      emitState(LastdotfmIntialized{apiKey, apiSecret, key, name});
    }
  };
  auto signingIn = settle(signIn);
  const auto signedIn = co_await signingIn;
  if (signedIn.failed()) {
    const QString text = signedIn.errorText();
    log::warning(kLastdotfmCubitLog, QStringLiteral("Error: ") + text);
    if (*alive) emitState(LastdotfmFailed{text});
  }
}

// Here `key` is the API key and `session` the session key, which fetchSessionkey() calls `key`.
QCoro::Task<> LastdotfmCubit::storeCredentials(QString username, QString secret, QString key,
                                               QString session) {
  auto alive = alive_;
  // The secrets first: when the keyring cannot take them, nothing at all is stored.
  const auto storeSecrets = [&]() -> QCoro::Task<> {
    co_await scrobble::LastFmSecrets::write(secretEntry, secret);
    co_await scrobble::LastFmSecrets::write(sessionEntry, session);
  };
  auto storing = settle(storeSecrets);
  const auto stored = co_await storing;
  if (stored.failed()) {
    // Null for any other kind of error, which is then reported as a refusal.
    const auto* refusal = stored.errorAs<plugins::KeySecretsError>();
    const bool noKeyring = refusal && refusal->noKeyring();
    log::warning(kLastdotfmCubitLog, QStringLiteral("The Last.fm sign-in was not stored: ") +
                                         (noKeyring ? QStringLiteral("no keyring is available")
                                                    : QStringLiteral("the keyring refused it")));
    if (*alive) Q_EMIT credentialsNotStored(noKeyring);
    co_return;
  }
  const auto storeAccount = [&]() -> QCoro::Task<> {
    co_await cache_.putApiToken(usernameEntry, username);
    co_await cache_.putApiToken(keyEntry, key);
  };
  auto storingAccount = logged(kLastdotfmCubitLog,
                               QStringLiteral("Storing the Last.fm account failed:"), storeAccount);
  co_await storingAccount;
}

// Signs out in memory and publishes that at once, while the stored values are erased in the
// background. Scrobbles still in the queue are left there.
void LastdotfmCubit::remove() {
  scrobble::LastFmAPI::isAuthenticated = false;
  scrobble::LastFmAPI::clearAll();
  emitState(LastdotfmInitial{});
  plugins::startDetached(forgetStored());
}

// The account goes first: with its entries empty, restore() signs nobody in even if a secret could
// not be removed. Failures are logged step by step, so one does not keep the later steps from
// running.
QCoro::Task<> LastdotfmCubit::forgetStored() {
  const auto forgetAccount = [&]() -> QCoro::Task<> {
    co_await cache_.putApiToken(keyEntry, QString());
    co_await cache_.putApiToken(usernameEntry, QString());
  };
  auto forgetting = logged(kLastdotfmCubitLog,
                           QStringLiteral("Forgetting the Last.fm account failed:"), forgetAccount);
  co_await forgetting;
  for (const QString& entry : {secretEntry, sessionEntry}) {
    auto removing = logged(kLastdotfmCubitLog, QStringLiteral("Removing a Last.fm secret failed:"),
                           scrobble::LastFmSecrets::remove(entry));
    co_await removing;
  }
}

QCoro::Task<std::optional<QString>> LastdotfmCubit::getApiToken(QString entry) {
  if (!isSecretEntry(entry)) {
    auto reading = cache_.getApiToken(entry);
    co_return co_await reading;
  }
  // A keyring that cannot be read holds no secret as far as the caller is concerned.
  auto reading = settle(scrobble::LastFmSecrets::read(entry));
  auto secret = co_await reading;
  // Two optionals are nested here: the outer is empty after a failed read, the inner when no
  // secret is stored. Both come out as no value.
  co_return secret.value.value_or(std::nullopt);
}

QCoro::Task<> LastdotfmCubit::clearScrobbleQueue() {
  auto clearing = queue_->clear();
  co_await clearing;
}

void LastdotfmCubit::syncNow() { queue_->kick(); }

// Looks up the user's recommended station and resolves its entries to tracks of the given plugins.
// Signed out, without plugins or after a failed fetch the list is empty; a malformed answer throws
// LastFmException instead.
QCoro::Task<QList<bridge::Track>> LastdotfmCubit::getRecommendedTracks(QStringList pluginIds) {
  QList<bridge::Track> tracks;
  if (!scrobble::LastFmAPI::isAuthenticated || pluginIds.isEmpty() || !pluginService_) {
    co_return tracks;
  }
  auto alive = alive_;
  auto fetching =
      logged(kLastdotfmCubitLog, QStringLiteral("Failed to fetch Last.fm recommended list:"),
             scrobble::LastFmAPI::getUserRecommendedList());
  const auto fetched = co_await fetching;
  if (!fetched || !*alive) co_return tracks;
  const QJsonDocument& station = *fetched;
  if (!station.isObject()) throw scrobble::LastFmException(QStringLiteral("Unexpected station"));
  const QJsonValue list = station.object().value(QStringLiteral("playlist"));
  // A missing playlist passes and ends as an empty result below; any other value that is not an
  // array, null included, is an error.
  if (!list.isUndefined() && !list.isArray()) {
    throw scrobble::LastFmException(QStringLiteral("Unexpected station playlist"));
  }
  const QJsonArray entries = list.toArray();
  if (entries.isEmpty()) co_return tracks;
  plugins::ChartItemResolver resolver(
      plugins::CrossPluginResolver(*pluginService_, std::chrono::seconds(10), 12));
  // The limit counts entries, not results: of 25 entries the first 10 are tried, and if 2 of those
  // have no name, at most 8 tracks come back.
  for (int i = 0; i < std::min<qsizetype>(10, entries.size()); ++i) {
    if (!entries[i].isObject()) throw scrobble::LastFmException(QStringLiteral("Unexpected entry"));
    const QJsonObject entry = entries[i].toObject();
    const QString name = entry.value(QStringLiteral("name")).toString().trimmed();
    if (name.isEmpty()) continue;
    QList<bridge::ArtistSummary> artists;
    for (const QJsonValue& artist : entry.value(QStringLiteral("artists")).toArray()) {
      if (!artist.isObject()) throw scrobble::LastFmException(QStringLiteral("Unexpected artist"));
      const QString artistName = artist.toObject().value(QStringLiteral("name")).toString();
      if (!artistName.isEmpty()) {
        artists << bridge::ArtistSummary(QString(), artistName, std::nullopt, std::nullopt,
                                         std::nullopt);
      }
    }
    // Carries just the title and the artist names, with empty ids, as the search pattern for the
    // resolver.
    const bridge::Track wanted(
        QString(), name, bridge::SharedList<bridge::ArtistSummary>(artists), std::nullopt,
        std::nullopt,
        bridge::Artwork(QString(), std::nullopt, std::nullopt, bridge::ImageLayout::square),
        std::nullopt, false, std::nullopt);
    const bridge::ChartItem item(bridge::MediaItem(bridge::MediaItem_Track(wanted)), 0,
                                 bridge::Trend::unknown, std::nullopt, std::nullopt, std::nullopt);
    auto resolving =
        logged(kLastdotfmCubitLog,
               QStringLiteral("Failed to resolve Last.fm track \"") + name + QStringLiteral("\":"),
               resolver.resolve(item, pluginIds));
    // Entries are resolved one after another, so the tracks keep the order of the station.
    const auto resolved = co_await resolving;
    if (!resolved) continue;
    if (!*alive) co_return tracks;
    // Empty when the resolver ran but found no match; a resolver error was skipped above.
    if (*resolved) tracks << (*resolved)->track;
  }
  co_return tracks;
}

// Does nothing the second time, as the destructor calls it again after an explicit close. The
// player and connectivity sources are cut before the tracker and queue are disposed, so no event
// reaches them afterwards.
void LastdotfmCubit::close() {
  if (isClosed()) return;
  subscriptions_.clear();
  disconnect(connectivity_);
  tracker_->dispose();
  queue_->dispose();
  Cubit::close();
}

}  // namespace corvane::app
