#pragma once

#include <QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <chrono>
#include <optional>
#include <stdexcept>

namespace corvane::app::scrobble {

// A failure of a Last.fm call that the caller sees; the text is shown as it is.
class LastFmException : public std::runtime_error {
 public:
  explicit LastFmException(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// Request parameters in the order they were added.
using LastFmParams = QList<QPair<QString, QString>>;

// One play to report to Last.fm.
struct ScrobbleTrack {
  QString artist;
  QString trackName;
  qint64 timestamp = 0;  // Unix seconds the play started
  std::optional<QString> album;
  std::optional<qint64> duration;  // whole seconds
  bool chosenByUser = false;

  // A timestamp of 0 means now.
  static ScrobbleTrack create(QString artist, QString trackName, qint64 timestamp,
                              std::optional<QString> album = {},
                              std::optional<qint64> duration = {}, bool chosenByUser = false);

  // The indexed parameters of this play as entry `index` of a batch.
  LastFmParams toParams(int index) const;

  QJsonObject toMap() const;
  QString toJson() const;
  // Throws std::invalid_argument when the object breaks the stored form.
  static ScrobbleTrack fromMap(const QJsonObject& map);

  bool operator==(const ScrobbleTrack&) const = default;
};

enum class ScrobbleOutcome { success, retryable, authFailed, rejected };

// The app's client of the Last.fm web service: one set of credentials for the whole app, kept
// in memory only.
class LastFmAPI {
 public:
  LastFmAPI() = delete;

  // Service addresses; tests point them at a local server.
  static inline QString apiEndpoint = QStringLiteral("https://ws.audioscrobbler.com/2.0/");
  static inline QString webRoot = QStringLiteral("https://www.last.fm");
  // How long a POST waits for its answer.
  static inline std::chrono::milliseconds postTimeout{20000};

  // Each keeps the old value when given the empty text.
  static void setAPIKey(const QString& key);
  static void setAPISecret(const QString& secret);
  static void setSession(const QString& session);
  static void setUsername(const QString& name);
  // Forgets the key, the secret and the session; the user name stays.
  static void clearKeys();
  // Forgets every credential.
  static void clearAll();

  static inline bool isAuthenticated = false;
  static const std::optional<QString>& username() { return username_; }

  static QCoro::Task<QString> fetchRequestToken();
  static QString getAuthUrl(const QString& token);
  // Answers "name" and "key"; also keeps them and marks the client signed in.
  static QCoro::Task<QMap<QString, QString>> fetchSessionKey(QString token);

  // Never fails towards the caller.
  static QCoro::Task<> updateNowPlaying(ScrobbleTrack track);
  static QCoro::Task<ScrobbleOutcome> scrobble(QList<ScrobbleTrack> batch);

  static QCoro::Task<QJsonDocument> getUserRecommendedList();

  static QString generateApiSig(const LastFmParams& params, const QString& secret);

 private:
  static inline std::optional<QString> apiKey_;
  static inline std::optional<QString> apiSecret_;
  static inline std::optional<QString> session_;
  static inline std::optional<QString> username_;
};

// Whether scrobbles can be sent now.
struct LastFmProvider {
  bool isReady() const { return LastFmAPI::isAuthenticated; }
};

}  // namespace corvane::app::scrobble
