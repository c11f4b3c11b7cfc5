/*
 * Reads the play history as tracks and publishes it, then reads it again whenever the collection
 * watcher signals a change. The configuration sets how many rows are read, what is logged, and
 * whether the first read and the subscription run side by side or in sequence. Reads are detached
 * coroutines, so they use a guarded pointer to the holder after each wait.
 */
#include "app/blocs/history/history_cubit.h"

#include <QPointer>

#include "app/core/log/named_log.h"
#include "app/core/utils/settle.h"
#include "app/plugins/utils/async_utils.h"
#include "app/services/db/store/watcher.h"

namespace corvane::app {

PlayHistoryCubit::PlayHistoryCubit(db::HistoryDAO dao, PlayHistoryConfig config, QObject* parent)
    : Cubit(HistoryState{}, parent), dao_(std::move(dao)), config_(config) {
  if (config_.startOrder == PlayHistoryConfig::StartOrder::together) {
    plugins::startDetached(fetchHistory());
    plugins::startDetached(watchHistory());
  } else {
    plugins::startDetached(readThenWatch());
  }
}

PlayHistoryCubit::~PlayHistoryCubit() = default;

QCoro::Task<> PlayHistoryCubit::readThenWatch() {
  QPointer<PlayHistoryCubit> self(this);
  auto fetching = fetchHistory();
  co_await fetching;
  if (!self || self->isClosed()) co_return;
  auto watching = self->watchHistory();
  co_await watching;
}

QCoro::Task<> PlayHistoryCubit::fetchHistory() {
  QPointer<PlayHistoryCubit> self(this);
  auto dao = dao_;
  // Taken before the wait, so that logging a failure needs nothing from the holder.
  const char* logName = config_.logName;
  auto reading =
      logged(logName, QStringLiteral("Reading the history failed"), dao.getHistory(config_.limit));
  auto tracks = co_await reading;
  // Empty after a failed read, which has been logged by then; the published list stays as it was.
  if (!tracks || !self || self->isClosed()) co_return;
  self->emitState(HistoryState{std::move(*tracks), false, ++self->serial_});
}

QCoro::Task<> PlayHistoryCubit::watchHistory() {
  QPointer<PlayHistoryCubit> self(this);
  auto dao = dao_;
  const char* logName = config_.logName;
  auto subscribing =
      logged(logName, QStringLiteral("Watching the history failed"), dao.watchHistory());
  auto watched = co_await subscribing;
  if (!watched || !self || self->isClosed()) co_return;
  std::unique_ptr<db::store::CollectionWatcher> watcher = std::move(*watched);
  // The connection ends with either the watcher or the cubit, its context object.
  connect(watcher.get(), &db::store::CollectionWatcher::changed, self, [self] {
    if (!self || self->isClosed()) return;
    plugins::startDetached(self->fetchHistory());
    log::info(self->config_.logName, QString::fromUtf8(self->config_.updatedMessage));
  });
  self->watch_ = std::move(watcher);
}

}  // namespace corvane::app
