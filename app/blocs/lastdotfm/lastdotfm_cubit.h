#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "app/bridge/generated/types.h"
#include "app/core/blocs/cubit.h"
#include "app/services/db/dao/cache_dao.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/services/scrobble/lastfm_api.h"
#include "app/services/scrobble/playback_session_tracker.h"
#include "app/services/scrobble/scrobble_queue.h"

namespace corvane::app::blocs {
class CorvanePlayerCubit;
}
namespace corvane::app::platform {
class ConnectivityService;
}
namespace corvane::app::plugins {
class PluginService;
}

namespace corvane::app {

// Not signed in.
struct LastdotfmInitial {
  bool operator==(const LastdotfmInitial&) const = default;
};
// Signed in.
struct LastdotfmIntialized {
  QString apiKey;
  QString apiSecret;
  QString sessionKey;
  QString username;
  bool operator==(const LastdotfmIntialized&) const = default;
};
// The last sign-in failed.
struct LastdotfmFailed {
  QString error;
  bool operator==(const LastdotfmFailed&) const = default;
};
using LastdotfmState = std::variant<LastdotfmInitial, LastdotfmIntialized, LastdotfmFailed>;

// The app's Last.fm integration: restores the stored credentials at start, signs in through the
// service's browser page, follows the player to report what was listened to (through the play
// session rule into the scrobble queue, which sends in batches and retries after network
// trouble), and turns the user's recommended station into playable tracks.
//
// The API key and the user name are kept in the database; the API secret and the session key
// only in the user's keyring. Without a keyring a sign-in lasts until the app closes and
// nothing is stored.
class LastdotfmCubit : public Cubit<LastdotfmState> {
  Q_OBJECT
 public:
  static inline const QString keyEntry = QStringLiteral("lastFMKey");
  static inline const QString secretEntry = QStringLiteral("lastFMSecret");
  static inline const QString sessionEntry = QStringLiteral("lastFMSession");
  static inline const QString usernameEntry = QStringLiteral("lastFMUsernames");

  using Clock = std::function<QDateTime()>;
  using OpenUrl = std::function<void(const QUrl&)>;

  // A null player, plug-in service or connectivity service leaves that part out.
  LastdotfmCubit(db::CacheDAO cache, blocs::CorvanePlayerCubit* player,
                 plugins::PluginService* pluginService, db::SettingsDAO settings,
                 platform::ConnectivityService* connectivity, Clock clock = {},
                 QObject* parent = nullptr);
  ~LastdotfmCubit() override;

  // Opens the service's authorisation page; the system's browser unless replaced.
  static OpenUrl& browser();

  // Completes once the stored credentials were read and the queue was looked at.
  QCoro::Task<> restored();

  // Hands the key and secret to the client, asks for a request token and opens the service's
  // page for it; answers the token. Failures are the caller's.
  QCoro::Task<QString> startAuth(QString apiKey, QString apiSecret);
  // Never fails towards the caller: a failure becomes LastdotfmFailed.
  QCoro::Task<> fetchSessionkey(QString apiKey, QString apiSecret, QString token);
  void remove();
  // One stored credential entry, or none.
  QCoro::Task<std::optional<QString>> getApiToken(QString entry);

  const scrobble::ScrobbleStatus& scrobbleStatus() const { return queue_->status(); }
  scrobble::ScrobbleQueue& queue() const { return *queue_; }
  QCoro::Task<> clearScrobbleQueue();
  void syncNow();
  bool isReady() const { return scrobble::LastFmProvider().isReady(); }

  QCoro::Task<QList<bridge::Track>> getRecommendedTracks(QStringList pluginIds);

  void close() override;

 Q_SIGNALS:
  void scrobbleStatusChanged(const corvane::app::scrobble::ScrobbleStatus& status);
  // The secret and session could not be stored: there is no keyring, or it failed.
  void credentialsNotStored(bool noKeyring);

 private:
  QCoro::Task<> restore();
  QCoro::Task<> storeCredentials(QString username, QString secret, QString key, QString session);
  QCoro::Task<> forgetStored();
  void wirePlayer();
  void sample();
  QCoro::Task<bool> enabled() const;
  void sendNowPlaying(const bridge::Track& track);
  void onScrobble(const bridge::Track& track, qint64 startedAt);
  static scrobble::ScrobbleTrack entryOf(const bridge::Track& track, qint64 startedAt = 0);

  db::CacheDAO cache_;
  QPointer<blocs::CorvanePlayerCubit> player_;
  plugins::PluginService* pluginService_;
  db::SettingsDAO settings_;
  std::unique_ptr<scrobble::ScrobbleQueue> queue_;
  std::unique_ptr<scrobble::PlaybackSessionTracker<bridge::Track>> tracker_;
  std::vector<Subscription> subscriptions_;
  QMetaObject::Connection connectivity_;
  std::optional<QStringList> lastKinds_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  plugins::SharedFuture<void> restoring_;
};

}  // namespace corvane::app
