#pragma once

#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>

#include "app/services/db/db_future.h"

namespace corvane::app::db {

// A search as the suggestion list takes it: "query" then "id" (the row id in decimal).
using SearchEntry = QList<QPair<QString, QString>>;

// The queries typed into search, one row per distinct query (matched exactly).
class SearchHistoryDAO {
 public:
  explicit SearchHistoryDAO(DbFuture db) : db_(std::move(db)) {}

  // Adds the query, or renews the time of the row that holds it (without waiting for that).
  QCoro::Task<> putSearchHistory(QString query) const;
  // Starts deleting the row of that id and completes without waiting for it.
  QCoro::Task<> removeSearchHistory(QString id) const;
  QCoro::Task<QList<SearchEntry>> getLastSearches(qint64 limit) const;
  // At most the 3 newest queries that contain the text (case-sensitive).
  QCoro::Task<QList<SearchEntry>> getSimilarSearches(QString text) const;
  // Starts deleting every row after the 100 newest and completes without waiting for it.
  QCoro::Task<> limitSearchHistory() const;

 private:
  DbFuture db_;
};

}  // namespace corvane::app::db
