/*
 * Keeps plays in the database cache and sends them to Last.fm in batches. Storing, sending,
 * clearing and migrating are jobs on one serial chain, so they do not change the stored entries
 * under each other. enqueue stores a play and starts flush, which runs sendLoop and then trim; the
 * retry timer and kick start flush too. Entries leave the database only after an answer that
 * settles them, or when unreadable, over the limit or cleared. Coroutines copy the alive flag
 * first and test it after a wait before touching the queue again.
 */
#include "app/services/scrobble/scrobble_queue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <algorithm>

#include "app/core/log/named_log.h"

namespace corvane::app::scrobble {
namespace {
constexpr char kScrobbleQueueLog[] = "Scrobble";

// Answers none for broken JSON, for JSON that is not an object and for an object fromMap refuses,
// so one bad entry does not stop the batch.
std::optional<ScrobbleTrack> readPlay(const QString& value) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(value.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  try {
    return ScrobbleTrack::fromMap(document.object());
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
}
}  // namespace

ScrobbleStatus ScrobbleStatus::copyWith(const Changes& c) const {
  ScrobbleStatus next = *this;
  if (c.pending) next.pending = *c.pending;
  if (c.phase) next.phase = *c.phase;
  if (c.lastSuccessAt) next.lastSuccessAt = c.lastSuccessAt;
  if (c.lastTrack) next.lastTrack = c.lastTrack;
  if (c.issue) next.issue = c.issue;
  if (c.clearIssue) next.issue.reset();
  if (c.rejectedCount) next.rejectedCount = *c.rejectedCount;
  if (c.nextRetryAt) next.nextRetryAt = c.nextRetryAt;
  if (c.clearRetry) next.nextRetryAt.reset();
  return next;
}

ScrobbleQueue::ScrobbleQueue(db::CacheDAO cache, LastFmProvider provider, QObject* parent)
    : QObject(parent), cache_(std::move(cache)), provider_(provider) {
  retryTimer_.setSingleShot(true);
  connect(&retryTimer_, &QTimer::timeout, this, [this] { plugins::startDetached(flush()); });
}

ScrobbleQueue::~ScrobbleQueue() { *alive_ = false; }

std::chrono::seconds ScrobbleQueue::retryDelay(int attempt) {
  // 15 s doubled per failure, at most half an hour.
  qint64 delay = 15;
  // Attempt 0 gives 15 s, attempt 1 gives 30 s and attempt 6 gives 960 s; attempt 7 reaches 1920
  // and is cut to 1800. The loop stops there, so a high count cannot overflow.
  for (int i = 0; i < attempt && delay < 1800; ++i) delay *= 2;
  return std::chrono::seconds(std::min<qint64>(delay, 1800));
}

// The time is padded to 12 digits so that keys sort as text in time order, and the running number
// separates plays of the same second. Time 1700000000 with number 7 ends in "001700000000-000007",
// or "001700000000-m00007" for a migrated play.
QString ScrobbleQueue::nextKey(qint64 timestamp, bool legacy) {
  const qint64 n = sequence_++;
  return keyPrefix + QStringLiteral("%1").arg(timestamp, 12, 10, QLatin1Char('0')) +
         (legacy ? QStringLiteral("-m%1").arg(n, 5, 10, QLatin1Char('0'))
                 : QStringLiteral("-%1").arg(n, 6, 10, QLatin1Char('0')));
}

// Every status change passes here: nothing is emitted after dispose or when the new status equals
// the old one.
void ScrobbleQueue::update(const ScrobbleStatus::Changes& changes) {
  if (disposed_) return;
  ScrobbleStatus next = status_.copyWith(changes);
  if (next == status_) return;
  status_ = std::move(next);
  Q_EMIT statusChanged(status_);
}

QCoro::Task<> ScrobbleQueue::enqueue(ScrobbleTrack play) {
  const std::shared_ptr<bool> alive = alive_;
  auto stored = chain_.enqueue<void>([this, alive, play]() -> QCoro::Task<> {
    if (!*alive) co_return;
    auto put = cache_.putCache(nextKey(play.timestamp, false), play.toJson());
    co_await put;
  });
  co_await stored;
  if (!*alive) co_return;
  auto counted = refreshPending();
  co_await counted;
  if (!*alive) co_return;
  // Detached, so the caller waits until the play is stored but not for this flush.
  plugins::startDetached(flush());
}

QCoro::Task<> ScrobbleQueue::flush() {
  const std::shared_ptr<bool> alive = alive_;
  auto sent = chain_.enqueue<void>([this, alive]() -> QCoro::Task<> {
    if (!*alive) co_return;
    auto loop = sendLoop();
    co_await loop;
    if (!*alive) co_return;
    // Runs even when sending was paused, put off or not possible, so the stored queue stays
    // bounded while offline. It comes after sending so that plays which can still go out are not
    // dropped first.
    auto trimmed = trim();
    co_await trimmed;
  });
  co_await sent;
}

QCoro::Task<> ScrobbleQueue::sendLoop() {
  const std::shared_ptr<bool> alive = alive_;
  if (disposed_ || !provider_.isReady()) co_return;
  // Only kick lifts this pause; until then a flush just refreshes the count.
  if (authPaused_) {
    auto counted = refreshPending();
    co_await counted;
    co_return;
  }
  retryTimer_.stop();
  update({.phase = ScrobblePhase::sending, .clearRetry = true});
  while (!disposed_) {
    // Each round reads from the front again, because settled entries have been removed: 120 plays
    // go out as 50, 50 and 20, and a fourth, empty read ends the loop.
    auto reading = cache_.getCacheByPrefix(keyPrefix, batchSize);
    const QList<db::CacheKeyValue> entries = co_await reading;
    if (!*alive) co_return;
    if (entries.isEmpty()) {
      attempt_ = 0;
      update({.pending = 0, .phase = ScrobblePhase::idle});
      co_return;
    }
    QList<ScrobbleTrack> plays;
    QStringList keys;
    QStringList unreadable;
    for (const auto& entry : entries) {
      if (auto play = readPlay(entry.value)) {
        plays.append(*play);
        keys.append(entry.key);
      } else {
        unreadable.append(entry.key);
      }
    }
    // Removed before the next read, or a batch made up of unreadable entries would come back
    // forever.
    if (!unreadable.isEmpty()) {
      auto removing = cache_.removeCacheKeys(unreadable);
      co_await removing;
      if (!*alive) co_return;
    }
    if (plays.isEmpty()) continue;

    auto sending = LastFmAPI::scrobble(plays);
    const ScrobbleOutcome outcome = co_await sending;
    if (!*alive || disposed_) co_return;
    // The entries stay stored here and in the refused-credentials case below, so a later flush
    // sends them again.
    if (outcome == ScrobbleOutcome::retryable) {
      scheduleRetry();
      co_return;
    }
    if (outcome == ScrobbleOutcome::authFailed) {
      authPaused_ = true;
      update({.phase = ScrobblePhase::authPaused, .issue = ScrobbleIssue::auth});
      auto counted = refreshPending();
      co_await counted;
      if (!*alive) co_return;
      log::info(kScrobbleQueueLog, QStringLiteral("Scrobbling paused: authentication failed"));
      co_return;
    }
    if (outcome == ScrobbleOutcome::rejected) {
      log::info(kScrobbleQueueLog,
                QStringLiteral("Dropping rejected batch (%1)").arg(plays.size()));
    }
    // A rejected batch is removed like a sent one; left in place, it would head every later read
    // and block the plays behind it.
    auto removing = cache_.removeCacheKeys(keys);
    co_await removing;
    if (!*alive) co_return;
    attempt_ = 0;
    if (outcome == ScrobbleOutcome::success) {
      const ScrobbleTrack& last = plays.last();
      update({.lastSuccessAt = QDateTime::currentDateTime(),
              .lastTrack = last.trackName + QStringLiteral(" · ") + last.artist,
              .rejectedCount = 0,
              .clearIssue = true});
    } else {
      update({.issue = ScrobbleIssue::rejected, .rejectedCount = static_cast<int>(plays.size())});
    }
    auto counted = refreshPending();
    co_await counted;
    if (!*alive) co_return;
  }
}

QCoro::Task<> ScrobbleQueue::trim() {
  const std::shared_ptr<bool> alive = alive_;
  auto reading = cache_.getCacheByPrefix(keyPrefix);
  const QList<db::CacheKeyValue> entries = co_await reading;
  if (!*alive || entries.size() <= maxPending) co_return;
  QStringList oldest;
  // Takes the front entries as the oldest, which relies on the read returning keys in ascending
  // order. With 5003 entries the first 3 go.
  for (qsizetype i = 0; i < entries.size() - maxPending; ++i) oldest.append(entries[i].key);
  auto removing = cache_.removeCacheKeys(oldest);
  co_await removing;
}

void ScrobbleQueue::scheduleRetry() {
  // Worked out before the count goes up, so the first failure waits 15 s.
  const std::chrono::seconds delay = retryDelay(attempt_);
  ++attempt_;
  retryTimer_.start(delay);
  update({.phase = ScrobblePhase::retrying,
          .issue = ScrobbleIssue::network,
          .nextRetryAt = QDateTime::currentDateTime().addSecs(delay.count())});
  plugins::startDetached(refreshPending());
  log::info(kScrobbleQueueLog, QStringLiteral("Scrobble retry in %1s").arg(delay.count()));
}

// Makes a fresh start, for instance after new credentials: lifts the pause, resets the delay and
// sends at once instead of waiting for the timer.
void ScrobbleQueue::kick() {
  authPaused_ = false;
  attempt_ = 0;
  update({.clearIssue = true});
  plugins::startDetached(flush());
}

QCoro::Task<> ScrobbleQueue::clear() {
  const std::shared_ptr<bool> alive = alive_;
  auto cleared = chain_.enqueue<void>([this, alive]() -> QCoro::Task<> {
    if (!*alive) co_return;
    auto reading = cache_.getCacheByPrefix(keyPrefix);
    const QList<db::CacheKeyValue> entries = co_await reading;
    if (!*alive) co_return;
    QStringList keys;
    for (const auto& entry : entries) keys.append(entry.key);
    if (!keys.isEmpty()) {
      auto removing = cache_.removeCacheKeys(keys);
      co_await removing;
      if (!*alive) co_return;
    }
    retryTimer_.stop();
    attempt_ = 0;
    update({.pending = 0,
            .phase = authPaused_ ? ScrobblePhase::authPaused : ScrobblePhase::idle,
            .clearIssue = !authPaused_,
            .clearRetry = true});
  });
  co_await cleared;
}

QCoro::Task<qint64> ScrobbleQueue::pendingCount() const {
  auto reading = cache_.getCacheByPrefix(keyPrefix);
  const QList<db::CacheKeyValue> entries = co_await reading;
  co_return entries.size();
}

// Stays off the chain: sendLoop awaits it from inside a chain job, and a second job there would
// wait for the first to end.
QCoro::Task<> ScrobbleQueue::refreshPending() {
  const std::shared_ptr<bool> alive = alive_;
  auto counting = pendingCount();
  const qint64 count = co_await counting;
  if (!*alive) co_return;
  update({.pending = static_cast<int>(count)});
}

// Moves the plays of the older single-entry list into entries of their own. It does not send them;
// they go out with the next flush.
QCoro::Task<> ScrobbleQueue::migrateLegacy() {
  const std::shared_ptr<bool> alive = alive_;
  auto migrated = chain_.enqueue<void>([this, alive]() -> QCoro::Task<> {
    if (!*alive) co_return;
    auto reading = cache_.getCacheValue(legacyKey);
    const std::optional<QString> value = co_await reading;
    if (!*alive) co_return;
    if (!value || value->isEmpty() || *value == QStringLiteral("null")) co_return;
    try {
      QJsonParseError error{};
      const QJsonDocument document = QJsonDocument::fromJson(value->toUtf8(), &error);
      if (error.error != QJsonParseError::NoError || !document.isArray()) {
        throw std::invalid_argument("the older storage is not a JSON list");
      }
      for (const QJsonValue& element : document.array()) {
        // A bad element ends the import, but those before it are already stored: if the second of
        // three is bad, only the first is kept.
        if (!element.isObject()) throw std::invalid_argument("an entry is not an object");
        const ScrobbleTrack play = ScrobbleTrack::fromMap(element.toObject());
        auto put = cache_.putCache(nextKey(play.timestamp, true), play.toJson());
        co_await put;
        if (!*alive) co_return;
      }
    } catch (const std::exception& e) {
      log::info(kScrobbleQueueLog,
                QStringLiteral("Legacy scrobble cache unreadable: ") + QString::fromUtf8(e.what()));
    }
    // Marks the old list as done, also after a failed import, so the next call returns early
    // instead of reading it again.
    auto marked = cache_.putCache(legacyKey, QStringLiteral("null"));
    co_await marked;
  });
  co_await migrated;
}

// Stops sending and status signals but deletes nothing; a play enqueued afterwards is still
// stored.
void ScrobbleQueue::dispose() {
  disposed_ = true;
  retryTimer_.stop();
}

}  // namespace corvane::app::scrobble
