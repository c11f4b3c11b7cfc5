/*
 * Publishes the newest plays as a track list and publishes it again after each change the history
 * watcher reports. The constructor starts one chain: a first read, then the subscription; from
 * then on a change starts another detached read. Both steps test after their wait that the holder
 * still exists and is open.
 */
#include "app/blocs/explore/recently_cubit.h"

#include <QPointer>

#include "app/core/log/named_log.h"
#include "app/plugins/utils/async_utils.h"
#include "app/services/db/store/watcher.h"

namespace corvane::app {

RecentlyCubit::RecentlyCubit(db::HistoryDAO dao, QObject* parent)
    : Cubit(RecentlyCubitState{}, parent), dao_(std::move(dao)) {
  plugins::startDetached(initialize());
}

RecentlyCubit::~RecentlyCubit() = default;

QCoro::Task<> RecentlyCubit::initialize() {
  QPointer<RecentlyCubit> self(this);
  auto fetching = fetchHistory();
  co_await fetching;
  if (!self || self->isClosed()) co_return;
  auto watching = self->watchHistory();
  co_await watching;
}

QCoro::Task<> RecentlyCubit::fetchHistory() {
  QPointer<RecentlyCubit> self(this);
  // A copy in the coroutine's frame, so the read does not lean on a member of a holder that may be
  // gone.
  auto dao = dao_;
  QList<bridge::Track> tracks;
  try {
    auto reading = dao.getHistory(limit);
    tracks = co_await reading;
  } catch (...) {
    log::error(logName, QStringLiteral("Reading the history failed"), std::current_exception());
    // After a failed read the last published list stays.
    co_return;
  }
  if (!self || self->isClosed()) co_return;
  self->emitState(RecentlyCubitState{std::move(tracks), false, ++self->serial_});
}

QCoro::Task<> RecentlyCubit::watchHistory() {
  QPointer<RecentlyCubit> self(this);
  auto dao = dao_;
  std::unique_ptr<db::store::CollectionWatcher> watcher;
  try {
    auto subscribing = dao.watchHistory();
    watcher = co_await subscribing;
  } catch (...) {
    log::error(logName, QStringLiteral("Watching the history failed"), std::current_exception());
    co_return;
  }
  if (!self || self->isClosed()) co_return;
  connect(watcher.get(), &db::store::CollectionWatcher::changed, self, [self] {
    if (!self || self->isClosed()) return;
    plugins::startDetached(self->fetchHistory());
    log::info(logName, QStringLiteral("Recently Played Updated"));
  });
  // Held by the cubit, since a watcher left in the local pointer would be destroyed here and its
  // connection with it.
  self->watch_ = std::move(watcher);
}

}  // namespace corvane::app
