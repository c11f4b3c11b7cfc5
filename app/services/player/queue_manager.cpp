#include "app/services/player/queue_manager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <stdexcept>

#include "app/core/utils/settle.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/services/db/dao/track_dao.h"
#include "app/core/log/named_log.h"
#include "app/services/player/player_errors.h"

namespace corvane::app::player {

using bridge::Track;

namespace {
constexpr const char* kQueueManagerLog = "QueueManager";
}

QueueManager::QueueManager(db::DbFuture db) : db_(std::move(db)) {}

std::optional<Track> QueueManager::currentTrack() const {
  const auto& list = tracks();
  if (currentIndex_ >= 0 && currentIndex_ < list.size()) return list[currentIndex_];
  return std::nullopt;
}

int QueueManager::remaining() const {
  const int n = static_cast<int>(tracks().size());
  return n == 0 ? 0 : n - currentIndex_ - 1;
}

void QueueManager::set(QList<Track> list, int index) {
  currentIndex_ = list.isEmpty() ? 0 : std::clamp(index, 0, static_cast<int>(list.size()) - 1);
  tracks_.add(std::make_shared<const QList<Track>>(std::move(list)));
}

QHash<QString, int> QueueManager::positions(const QList<Track>& list) {
  QHash<QString, int> out;
  for (int i = 0; i < list.size(); ++i) out.insert(list[i].id(), i);
  return out;
}

QList<Track> QueueManager::unique(const QList<Track>& list) {
  QList<Track> out;
  QSet<QString> seen;
  for (const auto& t : list) {
    if (seen.contains(t.id())) continue;
    seen.insert(t.id());
    out.append(t);
  }
  return out;
}

QList<Track> QueueManager::shuffledAround(const QList<Track>& list, int index) {
  QList<Track> rest;
  for (int i = 0; i < list.size(); ++i)
    if (i != index) rest.append(list[i]);
  std::shuffle(rest.begin(), rest.end(), random_);
  QList<Track> out;
  if (index >= 0 && index < list.size()) out.append(list[index]);
  out.append(rest);
  return out;
}

int QueueManager::indexOf(const QString& id) const {
  const auto& list = tracks();
  for (int i = 0; i < list.size(); ++i)
    if (list[i].id() == id) return i;
  return -1;
}

void QueueManager::loadTracks(const QList<Track>& given, int startIndex, const QString& title,
                              bool shuffle) {
  std::optional<Track> startTrack;
  if (startIndex >= 0 && startIndex < given.size()) startTrack = given[startIndex];
  QList<Track> list = unique(given);
  queueTitle_.add(title);
  if (shuffle && !shuffleEnabled_.value()) shuffleEnabled_.add(true);
  int index = 0;
  if (startTrack) {
    for (int i = 0; i < list.size(); ++i) {
      if (list[i].id() == startTrack->id()) {
        index = i;
        break;
      }
    }
  }
  if (shuffle && !list.isEmpty())
    index = std::uniform_int_distribution<int>(0, static_cast<int>(list.size()) - 1)(random_);
  if (shuffleEnabled_.value()) {
    unshuffledOrder_ = list;
    if (!list.isEmpty()) {
      list = shuffledAround(list, index);
      index = 0;
    }
  } else {
    unshuffledOrder_.reset();
  }
  set(std::move(list), index);
}

int QueueManager::addTracks(const QList<Track>& given, bool requeuePlayed) {
  const auto pos = positions(tracks());
  QSet<QString> seen, requeued;
  QList<Track> toAdd;
  for (const auto& t : given) {
    if (seen.contains(t.id())) continue;
    seen.insert(t.id());
    auto it = pos.find(t.id());
    if (it != pos.end()) {
      if (!requeuePlayed || *it >= currentIndex_) continue;
      requeued.insert(t.id());
    }
    toAdd.append(t);
  }
  if (toAdd.isEmpty()) return 0;
  QList<Track> list;
  for (const auto& t : tracks())
    if (!requeued.contains(t.id())) list.append(t);
  list.append(toAdd);
  set(std::move(list), currentIndex_ - static_cast<int>(requeued.size()));
  return static_cast<int>(toAdd.size());
}

bool QueueManager::addTrack(const Track& track) { return addTracks({track}, true) > 0; }

bool QueueManager::addPlayNext(const Track& track) {
  if (tracks().isEmpty()) {
    set({track}, 0);
    if (shuffleEnabled_.value()) unshuffledOrder_ = QList<Track>{track};
    return true;
  }
  const int i = indexOf(track.id());
  if (i == currentIndex_) return false;
  QList<Track> list = tracks();
  int cur = currentIndex_;
  if (i >= 0) {
    list.removeAt(i);
    if (i < cur) --cur;
  }
  list.insert(cur + 1, track);
  set(std::move(list), cur);
  if (unshuffledOrder_) {
    auto& order = *unshuffledOrder_;
    order.removeIf([&](const Track& t) { return t.id() == track.id(); });
    const auto current = currentTrack();
    int at = -1;
    for (int k = 0; current && k < order.size(); ++k) {
      if (order[k].id() == current->id()) {
        at = k;
        break;
      }
    }
    if (at >= 0)
      order.insert(at + 1, track);
    else
      order.append(track);
  }
  return true;
}

void QueueManager::moveTrack(int from, int to) {
  const int n = static_cast<int>(tracks().size());
  if (from < 0 || from >= n) return;
  int target = from < to ? to - 1 : to;
  target = std::clamp(target, 0, n - 1);
  if (target == from) return;
  QList<Track> list = tracks();
  list.move(from, target);
  int cur = currentIndex_;
  if (from == cur)
    cur = target;
  else if (from < cur && cur <= target)
    cur -= 1;
  else if (target <= cur && cur < from)
    cur += 1;
  set(std::move(list), cur);
}

bool QueueManager::removeTrackAt(int index) {
  if (index < 0 || index >= tracks().size() || index == currentIndex_) return false;
  QList<Track> list = tracks();
  list.removeAt(index);
  set(std::move(list), index < currentIndex_ ? currentIndex_ - 1 : currentIndex_);
  return true;
}

void QueueManager::jumpTo(int index) {
  const auto n = tracks().size();
  if (index >= 0 && index < n) {
    currentIndex_ = index;
    return;
  }
  log::info(kQueueManagerLog,
            QString("jumpTo: index %1 out of bounds (len: %2)").arg(index).arg(n));
}

bool QueueManager::replaceTrack(const QString& oldId, const Track& newTrack) {
  const int a = indexOf(oldId);
  if (a < 0) return false;
  const int b = newTrack.id() == oldId ? -1 : indexOf(newTrack.id());
  QList<Track> list = tracks();
  list[a] = newTrack;
  int cur = currentIndex_;
  if (b != -1) {
    list.removeAt(b);
    if (b == cur)
      cur = b < a ? a - 1 : a;
    else if (b < cur)
      cur -= 1;
  }
  set(std::move(list), cur);
  if (unshuffledOrder_) {
    for (auto& t : *unshuffledOrder_)
      if (t.id() == oldId) t = newTrack;
    unshuffledOrder_ = unique(*unshuffledOrder_);
  }
  return true;
}

void QueueManager::setShuffle(bool on) {
  if (on == shuffleEnabled_.value()) return;
  shuffleEnabled_.add(on);
  if (on) {
    unshuffledOrder_ = tracks();
    if (!tracks().isEmpty()) set(shuffledAround(tracks(), currentIndex_), 0);
    return;
  }
  auto order = std::exchange(unshuffledOrder_, std::nullopt);
  if (!order || tracks().isEmpty()) return;
  const auto current = currentTrack();
  QHash<QString, Track> byId;
  for (const auto& t : tracks()) byId.insert(t.id(), t);
  QList<Track> result;
  for (const auto& t : *order) {
    auto it = byId.find(t.id());
    if (it == byId.end()) continue;
    result.append(*it);
    byId.erase(it);
  }
  for (const auto& t : tracks())
    if (byId.contains(t.id())) result.append(t);
  int index = 0;
  for (int i = 0; current && i < result.size(); ++i) {
    if (result[i].id() == current->id()) {
      index = i;
      break;
    }
  }
  set(std::move(result), index);
}

std::optional<int> QueueManager::nextIndex(LoopMode loopMode) const {
  const int n = static_cast<int>(tracks().size());
  if (n == 0) return std::nullopt;
  if (currentIndex_ < n - 1) return currentIndex_ + 1;
  if (loopMode == LoopMode::all) return 0;
  return std::nullopt;
}

std::optional<Track> QueueManager::peekNext(LoopMode loopMode) const {
  const auto next = nextIndex(loopMode);
  if (!next) return std::nullopt;
  return tracks()[*next];
}

bool QueueManager::advanceToNext(LoopMode loopMode) {
  const auto next = nextIndex(loopMode);
  if (!next) return false;
  currentIndex_ = *next;
  return true;
}

bool QueueManager::advanceToPrevious(LoopMode loopMode) {
  const int n = static_cast<int>(tracks().size());
  if (n == 0) return false;
  if (currentIndex_ > 0) {
    --currentIndex_;
    return true;
  }
  if (loopMode == LoopMode::all) {
    currentIndex_ = n - 1;
    return true;
  }
  return false;
}

void QueueManager::clearQueue() {
  queueTitle_.add(QStringLiteral("Queue"));
  QList<Track> list;
  if (auto current = currentTrack()) list.append(*current);
  if (shuffleEnabled_.value())
    unshuffledOrder_ = list;
  else
    unshuffledOrder_.reset();
  set(std::move(list), 0);
}

QCoro::Task<> QueueManager::persistQueueState() {
  const TrackList list = tracks_.value();
  auto attempt = settle([&]() -> QCoro::Task<> {
    db::TrackDAO dao(db_);
    auto write = dao.persistQueueState(*list, currentIndex_, queueTitle_.value(),
                                       list != lastPersistedTracks_);
    co_await write;
    lastPersistedTracks_ = list;
  });
  const auto outcome = co_await attempt;
  if (outcome.failed())
    log::info(kQueueManagerLog, "Failed to persist queue: " + outcome.errorText());
}

QCoro::Task<bool> QueueManager::restoreQueueState() {
  const auto restore = [&]() -> QCoro::Task<bool> {
    db::SettingsDAO settings(db_);
    auto read = settings.getSettingStr(db::TrackDAO::queueStateKey);
    const auto stored = co_await read;
    if (!stored || stored->isEmpty()) {
      isRestoring_ = false;
      co_return false;
    }
    QJsonParseError parseError;
    const auto doc = QJsonDocument::fromJson(stored->toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
      throw std::runtime_error(parseError.errorString().toStdString());
    if (!doc.isObject()) throw std::runtime_error("the stored queue is not an object");
    const QJsonObject obj = doc.object();
    QStringList ids;
    if (obj.contains("trackIds")) {
      if (!obj["trackIds"].isArray()) throw std::runtime_error("\"trackIds\" is not a list");
      for (const auto& v : obj["trackIds"].toArray())
        if (v.isString() && !v.toString().isEmpty()) ids << v.toString();
    }
    if (ids.isEmpty()) co_return false;
    db::TrackDAO dao(db_);
    auto lookup = dao.getTracksByMediaIds(ids);
    const auto found = co_await lookup;
    QList<Track> restored;
    for (const auto& id : ids) {
      auto it = found.find(id);
      if (it != found.end()) restored.append(*it);
    }
    if (restored.isEmpty()) co_return false;
    qint64 ci = 0;
    if (obj.contains("currentIndex")) {
      const auto v = obj["currentIndex"];
      if (!v.isDouble()) throw std::runtime_error("\"currentIndex\" is not a number");
      // Any number may be stored; one that is no position in the list (huge, negative, not a
      // number) means none, and is never cast, which would be undefined out of range.
      const double position = v.toDouble();
      ci = position >= 0 && position < double(ids.size()) ? static_cast<qint64>(position) : -1;
    }
    QString title = QStringLiteral("Queue");
    if (obj.contains("queueTitle")) {
      if (!obj["queueTitle"].isString()) throw std::runtime_error("\"queueTitle\" is not a text");
      title = obj["queueTitle"].toString();
    }
    int start = 0;
    if (ci >= 0 && ci < ids.size()) {
      for (int i = 0; i < restored.size(); ++i) {
        if (restored[i].id() == ids[ci]) {
          start = i;
          break;
        }
      }
    }
    isRestoring_ = true;
    loadTracks(restored, start, title);
    lastPersistedTracks_ = tracks_.value();
    isRestoring_ = false;
    co_return true;
  };
  auto restoring = settle(restore);
  const auto restored = co_await restoring;
  if (!restored.failed()) co_return *restored.value;
  log::info(kQueueManagerLog, "Failed to restore queue: " + restored.errorText());
  isRestoring_ = false;
  co_return false;
}

}  // namespace corvane::app::player
