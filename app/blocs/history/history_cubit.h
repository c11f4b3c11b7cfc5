#pragma once

// The whole play history as a list of tracks, newest play first, read again after every change
// of the history rows.

#include <QList>

#include <qcoro/qcorotask.h>

#include <memory>

#include "app/bridge/generated/types.h"
#include "app/core/blocs/cubit.h"
#include "app/services/db/dao/history_dao.h"

namespace corvane::app::db::store {
class CollectionWatcher;
}

namespace corvane::app {

// Every read publishes, even an unchanged list: the serial tells the states apart.
struct HistoryState {
  QList<bridge::Track> tracks;
  bool isInitial = true;
  quint64 serial = 0;

  bool operator==(const HistoryState&) const = default;
};

class HistoryCubit : public Cubit<HistoryState> {
  Q_OBJECT
 public:
  static constexpr const char* logName = "HistoryCubit";

  // Starts the first read and the change subscription at once.
  explicit HistoryCubit(db::HistoryDAO dao, QObject* parent = nullptr);
  ~HistoryCubit() override;

 private:
  QCoro::Task<> fetchHistory();
  QCoro::Task<> watchHistory();

  db::HistoryDAO dao_;
  std::unique_ptr<db::store::CollectionWatcher> watch_;
  quint64 serial_ = 0;
};

}  // namespace corvane::app
