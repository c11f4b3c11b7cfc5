#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

#include "app/plugins/utils/async_utils.h"
#include "app/services/db/dao/cache_dao.h"
#include "app/services/scrobble/lastfm_api.h"

namespace corvane::app::scrobble {

enum class ScrobblePhase { idle, sending, retrying, authPaused };
enum class ScrobbleIssue { network, auth, rejected };

// What the queue is doing, as the Last.fm settings page shows it.
struct ScrobbleStatus {
  int pending = 0;
  ScrobblePhase phase = ScrobblePhase::idle;
  std::optional<QDateTime> lastSuccessAt;
  std::optional<QString> lastTrack;
  std::optional<ScrobbleIssue> issue;
  int rejectedCount = 0;
  std::optional<QDateTime> nextRetryAt;

  // An absent value keeps the old one; the flags clear their field whatever is given.
  struct Changes {
    std::optional<int> pending;
    std::optional<ScrobblePhase> phase;
    std::optional<QDateTime> lastSuccessAt;
    std::optional<QString> lastTrack;
    std::optional<ScrobbleIssue> issue;
    std::optional<int> rejectedCount;
    std::optional<QDateTime> nextRetryAt;
    bool clearIssue = false;
    bool clearRetry = false;
  };
  ScrobbleStatus copyWith(const Changes& changes) const;

  bool operator==(const ScrobbleStatus&) const = default;
};

// Plays waiting to be scrobbled, kept in the database until Last.fm has taken them, sent in
// batches of 50 with retries after network trouble, paused while the credentials are refused.
class ScrobbleQueue : public QObject {
  Q_OBJECT
 public:
  static inline const QString keyPrefix = QStringLiteral("scrobbleq:lastfm:");
  static inline const QString legacyKey = QStringLiteral("lastFMTrackedCacheForFutureScrobble");
  static constexpr int batchSize = 50;
  static constexpr int maxPending = 5000;

  ScrobbleQueue(db::CacheDAO cache, LastFmProvider provider, QObject* parent = nullptr);
  ~ScrobbleQueue() override;

  QCoro::Task<> enqueue(ScrobbleTrack play);
  QCoro::Task<> flush();
  void kick();
  QCoro::Task<> clear();
  QCoro::Task<> refreshPending();
  QCoro::Task<qint64> pendingCount() const;
  QCoro::Task<> migrateLegacy();
  void dispose();

  const ScrobbleStatus& status() const { return status_; }
  // The delay before the retry after `attempt` failures in a row (counting from 0).
  static std::chrono::seconds retryDelay(int attempt);

 Q_SIGNALS:
  void statusChanged(const corvane::app::scrobble::ScrobbleStatus& status);

 private:
  QString nextKey(qint64 timestamp, bool legacy);
  void update(const ScrobbleStatus::Changes& changes);
  QCoro::Task<> sendLoop();
  QCoro::Task<> trim();
  void scheduleRetry();

  db::CacheDAO cache_;
  LastFmProvider provider_;
  ScrobbleStatus status_;
  plugins::SerialChain chain_;
  QTimer retryTimer_;
  int attempt_ = 0;
  qint64 sequence_ = 0;
  bool authPaused_ = false;
  bool disposed_ = false;
  // Sends and database reads run on after the queue's owner may have dropped it: each of its
  // coroutines holds this flag and leaves the queue alone once it is false.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace corvane::app::scrobble

Q_DECLARE_METATYPE(corvane::app::scrobble::ScrobbleStatus)
