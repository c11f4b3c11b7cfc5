#pragma once

// The play history as a list of tracks, newest play first, read again after every change of the
// history rows. The whole history and the recently-played shelf are two configurations of one
// holder: they differ by how many rows they read and by whether the first read and the change
// subscription start together or one after the other.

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

struct PlayHistoryConfig {
  enum class StartOrder {
    // The first read and the change subscription start at once.
    together,
    // The subscription starts once the first read has finished.
    readThenWatch,
  };

  const char* logName;
  // History rows to read, newest first; 0 reads them all. Rows are counted, not tracks, so
  // repeated tracks make the list shorter.
  qint64 limit = 0;
  StartOrder startOrder = StartOrder::together;
  // Logged after each change of the history rows.
  const char* updatedMessage;
};

class PlayHistoryCubit : public Cubit<HistoryState> {
  Q_OBJECT
 public:
  // Starts reading and watching at once, in the configured order.
  PlayHistoryCubit(db::HistoryDAO dao, PlayHistoryConfig config, QObject* parent = nullptr);
  ~PlayHistoryCubit() override;

 private:
  QCoro::Task<> readThenWatch();
  QCoro::Task<> fetchHistory();
  QCoro::Task<> watchHistory();

  db::HistoryDAO dao_;
  PlayHistoryConfig config_;
  std::unique_ptr<db::store::CollectionWatcher> watch_;
  quint64 serial_ = 0;
};

// The whole play history.
class HistoryCubit : public PlayHistoryCubit {
 public:
  static constexpr const char* logName = "HistoryCubit";

  explicit HistoryCubit(db::HistoryDAO dao, QObject* parent = nullptr)
      : PlayHistoryCubit(std::move(dao),
                         {logName, 0, PlayHistoryConfig::StartOrder::together, "History Updated"},
                         parent) {}
};

}  // namespace corvane::app
