/*
 * Keeps decoded values in recency-ordered maps and queues their JSON text for batched table
 * writes. The repository's put fills memory at once and hands the text to schedule, which restarts
 * a one-shot timer or, at the burst size, starts flush directly. flush takes the whole queue as
 * one batch and counts it in writing_ until the database has answered, which is what finish waits
 * on. A pause trims the maps and flushes the queue, while memory pressure only empties the maps.
 */
#include "app/services/cache/plugin_cache_repository.h"
#include "app/core/utils/settle.h"
#include "app/platform/app_lifecycle.h"

#include <QEventLoop>

namespace corvane::app::plugins {

// ---- memory ---------------------------------------------------------------------------------

bool LruMap::contains(const QString& key) const {
  // Leaves the order alone, unlike get, so a check does not save a key from being dropped.
  for (const auto& e : entries_) {
    if (e.first == key) return true;
  }
  return false;
}

// The old entry goes before the trim, so replacing a key in a full map drops no other: 8 entries
// become 7, then 8 again.
void LruMap::put(const QString& key, LruEntry entry) {
  for (qsizetype i = 0; i < entries_.size(); ++i) {
    if (entries_[i].first == key) {
      entries_.removeAt(i);
      break;
    }
  }
  entries_.append({key, std::move(entry)});
  trimTo(capacity_);
}

std::optional<LruEntry> LruMap::get(const QString& key) {
  for (qsizetype i = 0; i < entries_.size(); ++i) {
    if (entries_[i].first == key) {
      auto entry = entries_.takeAt(i);
      entries_.append(entry);
      return entry.second;
    }
  }
  return std::nullopt;
}

void LruMap::trimTo(qsizetype n) {
  while (entries_.size() > n) entries_.removeFirst();
}

void PluginCacheStore::put(const QString& key, std::any value, CacheType type,
                           std::optional<CacheTime> storedAt) {
  map(type).put(key, LruEntry{std::move(value), storedAt ? *storedAt : CacheTime::now()});
}

void PluginCacheStore::trimToHalf() {
  map(CacheType::chart).trimTo(4);
  map(CacheType::sections).trimTo(2);
  map(CacheType::chartList).trimTo(2);
}

void PluginCacheStore::clearAll() {
  for (auto& m : maps_) m.clear();
}

// ---- the table ------------------------------------------------------------------------------

void PluginCacheWriter::schedule(const QString& key, const QString& value) {
  // A waiting key keeps its place and takes the newer text, so ten schedules of one key count as
  // one towards the burst.
  bool replaced = false;
  for (auto& entry : pending_) {
    if (entry.first == key) {
      entry.second = value;
      replaced = true;
      break;
    }
  }
  if (!replaced) pending_.append({key, value});
  // Restarts the wait for a small queue, and at the burst size keeps the timer from firing after
  // the direct flush.
  if (timer_) timer_->stop();
  if (pending_.size() < burstSize) {
    if (!timer_) {
      timer_ = std::make_unique<QTimer>();
      timer_->setSingleShot(true);
      QObject::connect(timer_.get(), &QTimer::timeout, [this] { startDetached(flush()); });
    }
    timer_->start(debounce);
  } else {
    startDetached(flush());
  }
}

QCoro::Task<void> PluginCacheWriter::flushNow() {
  if (timer_) timer_->stop();
  auto flushing = flush();
  co_await flushing;
}

QCoro::Task<void> PluginCacheWriter::flush() {
  if (pending_.isEmpty()) co_return;
  // Taken before the first wait: writes scheduled meanwhile go to a later flush.
  db::CacheBatch batch;
  for (const auto& [key, value] : std::exchange(pending_, {})) {
    batch.append({key, db::CacheBatchEntry{value, std::nullopt}});
  }
  const db::CacheDAO dao = dao_;
  ++writing_;
  // settle turns a failure into a result, so writing_ is lowered either way. A failed batch is
  // logged and not queued again.
  auto writing = settle(dao.putCacheBatch(batch));
  const auto written = co_await writing;
  --writing_;
  if (written.failed())
    log::error(logName, QStringLiteral("PluginCacheWriter flush failed: "), written.error);
  if (writing_ == 0 && idle_) idle_();
}

bool PluginCacheWriter::finish(std::chrono::milliseconds limit) {
  if (timer_) timer_->stop();
  if (!pending_.isEmpty()) startDetached(flush());
  // flush has already run up to its first wait, so writing_ counts the batch it just took.
  if (writing_ == 0) return pending_.isEmpty();
  if (!QCoreApplication::instance()) return false;
  // The write turns are handed out by the event loop. Input waits: the app is ending.
  QEventLoop loop;
  QTimer bound;
  bound.setSingleShot(true);
  QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
  // Refers to the local loop, so it must be cleared before this function returns; a later flush
  // would otherwise call into a dead object.
  idle_ = [&loop] { loop.quit(); };
  bound.start(limit);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  idle_ = nullptr;
  if (writing_ > 0) {
    log::warning(logName,
                 QStringLiteral("Cache writes still under way at the end: %1").arg(writing_));
  }
  // A schedule made while the loop ran can leave keys waiting, which also gives false.
  return writing_ == 0 && pending_.isEmpty();
}

// ---- both -----------------------------------------------------------------------------------

PluginCacheRepository::PluginCacheRepository(db::CacheDAO dao,
                                             std::shared_ptr<PluginCacheStore> store,
                                             std::shared_ptr<PluginCacheWriter> writer)
    : dao_(std::move(dao)), store_(std::move(store)), writer_(std::move(writer)) {
  // For the whole run: the app's pause (the window to the tray or minimised) and the kernel's
  // memory pressure.
  auto& lifecycle = platform::AppLifecycle::instance();
  // The handlers capture this. Their context object is the last member declared and so the first
  // destroyed, which cuts the connections before the store and writer go.
  lifecycle_ = std::make_unique<QObject>();
  QObject::connect(&lifecycle, &platform::AppLifecycle::paused, lifecycle_.get(),
                   [this] { didChangeAppLifecycleState(AppLifecycleState::paused); });
  QObject::connect(&lifecycle, &platform::AppLifecycle::memoryPressure, lifecycle_.get(),
                   [this] { didHaveMemoryPressure(); });
}

void PluginCacheRepository::put(const QString& key, std::any value, CacheType type,
                                const QString& encoded) {
  // Stamped with the repository's own clock, the one staleness is later measured against.
  store_->put(key, std::move(value), type, now());
  writer_->schedule(key, encoded);
}

void PluginCacheRepository::didChangeAppLifecycleState(AppLifecycleState state) {
  if (state != AppLifecycleState::paused) return;
  store_->trimToHalf();
  startDetached(writer_->flushNow());
}

// Texts waiting in the writer are kept, so dropped values can still reach the table.
void PluginCacheRepository::didHaveMemoryPressure() { store_->clearAll(); }

}  // namespace corvane::app::plugins
