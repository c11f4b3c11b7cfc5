#pragma once

// The tracks of the 15 newest plays, newest first, for the recently-played shelf; read again
// after every change of the history rows.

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
struct RecentlyCubitState {
  QList<bridge::Track> tracks;
  bool isInitial = true;
  quint64 serial = 0;

  bool operator==(const RecentlyCubitState&) const = default;
};

class RecentlyCubit : public Cubit<RecentlyCubitState> {
  Q_OBJECT
 public:
  static constexpr const char* logName = "RecentlyCubit";
  // Counts history rows, so repeated tracks make the list shorter.
  static constexpr qint64 limit = 15;

  // Reads once, then subscribes to the history's changes.
  explicit RecentlyCubit(db::HistoryDAO dao, QObject* parent = nullptr);
  ~RecentlyCubit() override;

 private:
  QCoro::Task<> initialize();
  QCoro::Task<> fetchHistory();
  QCoro::Task<> watchHistory();

  db::HistoryDAO dao_;
  std::unique_ptr<db::store::CollectionWatcher> watch_;
  quint64 serial_ = 0;
};

}  // namespace corvane::app
