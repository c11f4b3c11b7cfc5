#include "app/blocs/history/history_cubit.h"

#include <QPointer>

#include "app/core/log/named_log.h"
#include "app/plugins/utils/async_utils.h"
#include "app/services/db/store/watcher.h"

namespace corvane::app {

HistoryCubit::HistoryCubit(db::HistoryDAO dao, QObject* parent)
    : Cubit(HistoryState{}, parent), dao_(std::move(dao)) {
  plugins::startDetached(fetchHistory());
  plugins::startDetached(watchHistory());
}

HistoryCubit::~HistoryCubit() = default;

QCoro::Task<> HistoryCubit::fetchHistory() {
  QPointer<HistoryCubit> self(this);
  auto dao = dao_;
  QList<bridge::Track> tracks;
  try {
    auto reading = dao.getHistory(0);
    tracks = co_await reading;
  } catch (...) {
    log::error(logName, QStringLiteral("Reading the history failed"), std::current_exception());
    co_return;
  }
  if (!self || self->isClosed()) co_return;
  self->emitState(HistoryState{std::move(tracks), false, ++self->serial_});
}

QCoro::Task<> HistoryCubit::watchHistory() {
  QPointer<HistoryCubit> self(this);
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
    log::info(logName, QStringLiteral("History Updated"));
  });
  self->watch_ = std::move(watcher);
}

}  // namespace corvane::app
