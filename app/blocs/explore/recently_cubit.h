#pragma once

// The tracks of the 15 newest plays, newest first, for the recently-played shelf.

#include "app/blocs/history/history_cubit.h"

namespace corvane::app {

using RecentlyCubitState = HistoryState;

class RecentlyCubit : public PlayHistoryCubit {
 public:
  static constexpr const char* logName = "RecentlyCubit";
  static constexpr qint64 limit = 15;

  explicit RecentlyCubit(db::HistoryDAO dao, QObject* parent = nullptr)
      : PlayHistoryCubit(std::move(dao),
                         {logName, limit, PlayHistoryConfig::StartOrder::readThenWatch,
                          "Recently Played Updated"},
                         parent) {}
};

}  // namespace corvane::app
