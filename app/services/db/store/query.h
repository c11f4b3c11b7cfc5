/*
 * Provides the chained query interface over one collection. QueryBase turns compared values into
 * SqlValue with toSql and hands them to QueryCore, which appends to selection_; nothing is run
 * until count, findIds, deleteAll, findAll or findFirst. Self is the deriving class, so chained
 * calls keep its type and its own methods stay reachable. Conditions are combined with AND and no
 * method here removes one, so an unrelated search needs a new query object.
 */
#pragma once

#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "app/services/db/store/database.h"
#include "app/core/utils/date_time.h"

namespace corvane::app::db::store {

// Builds the condition, order and window of a selection; every value is a bound parameter.
class QueryCore {
 public:
  QueryCore(std::shared_ptr<Database> db, int collection);

  qint64 count();
  std::vector<qint64> findIds();
  // Deletes the selected records (inside a write transaction) and answers how many there were.
  qint64 deleteAll();

 protected:
  // Maps a C++ value to the form it is compared in: times as microseconds since the epoch,
  // booleans as 0 or 1, enumerations as their number. Text has to arrive as QString to be bound as
  // text.
  template <class V>
  static SqlValue toSql(const V& value) {
    if constexpr (std::is_same_v<V, QString>) {
      return value;
    } else if constexpr (std::is_same_v<V, DateTime>) {
      return value.microsecondsSinceEpoch();
    } else if constexpr (std::is_same_v<V, bool>) {
      return qint64(value ? 1 : 0);
    } else if constexpr (std::is_enum_v<V>) {
      return qint64(value);
    } else if constexpr (std::is_same_v<V, std::nullopt_t>) {
      // Calling equalTo with std::nullopt thus becomes an IS NULL condition.
      return std::monostate{};
    } else {
      return qint64(value);
    }
  }

  void addEqual(std::string_view prop, SqlValue value, bool caseSensitive);
  void addAnyEqual(std::string_view prop, const std::vector<SqlValue>& values, bool caseSensitive);
  // op is one of "<", "<=", ">", ">=".
  void addCompare(std::string_view prop, const char* op, SqlValue value);
  void addStartsWith(std::string_view prop, const QString& prefix, bool caseSensitive);
  void addContains(std::string_view prop, const QString& part, bool caseSensitive);
  void addIsNull(std::string_view prop, bool isNull);
  // Records whose (forward) link `link` points at the record `target`.
  void addLinkedTo(std::string_view link, qint64 target);
  // The first key added is the primary one; later keys break ties.
  void addSort(std::string_view prop, bool descending);
  // A later call replaces the value, it does not add to it.
  void setOffset(qint64 offset) { selection_.offset = offset; }
  void setLimit(qint64 limit) { selection_.limit = limit; }

  std::shared_ptr<Database> db_;
  int collection_;
  Selection selection_;

 private:
  // `seeks`: the condition is answered by looking up an index (or the id), not by a scan.
  void conjoin(const std::string& condition, bool seeks = false);
  // Stores the value and answers the ? that stands for it, so calls must follow the order of the
  // marks in the SQL text.
  std::string bind(SqlValue value);
  std::string valueExpr(int prop);
  std::string foldedExpr(int prop);
  // Sets seeks on every path; the caller passes it on to conjoin or, for alternatives, combines it
  // first.
  std::string equalCondition(int prop, const SqlValue& value, bool caseSensitive, bool& seeks);
};

// The operations every query has; named query classes derive from it and add the operations
// named after their collection's properties, indexes and links.
template <class T, class Self>
class QueryBase : public QueryCore {
 public:
  using QueryCore::QueryCore;

  template <class V>
  Self& equalTo(std::string_view prop, const V& value, bool caseSensitive = true) {
    addEqual(prop, toSql(value), caseSensitive);
    return self();
  }
  // Converts the whole range before building the condition; an empty range selects no record.
  template <class Range>
  Self& anyEqualTo(std::string_view prop, const Range& values, bool caseSensitive = true) {
    std::vector<SqlValue> sql;
    for (const auto& v : values) sql.push_back(toSql(v));
    addAnyEqual(prop, sql, caseSensitive);
    return self();
  }
  template <class V>
  Self& lessThan(std::string_view prop, const V& value, bool include = false) {
    addCompare(prop, include ? "<=" : "<", toSql(value));
    return self();
  }
  template <class V>
  Self& greaterThan(std::string_view prop, const V& value, bool include = false) {
    addCompare(prop, include ? ">=" : ">", toSql(value));
    return self();
  }
  // Both ends are included: 3 and 7 give >= 3 AND <= 7. A lower bound above the upper one matches
  // nothing.
  template <class V>
  Self& between(std::string_view prop, const V& lower, const V& upper) {
    addCompare(prop, ">=", toSql(lower));
    addCompare(prop, "<=", toSql(upper));
    return self();
  }
  Self& startsWith(std::string_view prop, const QString& prefix, bool caseSensitive = true) {
    addStartsWith(prop, prefix, caseSensitive);
    return self();
  }
  Self& contains(std::string_view prop, const QString& part, bool caseSensitive = true) {
    addContains(prop, part, caseSensitive);
    return self();
  }
  Self& isNull(std::string_view prop) {
    addIsNull(prop, true);
    return self();
  }
  Self& isNotNull(std::string_view prop) {
    addIsNull(prop, false);
    return self();
  }
  Self& linkedTo(std::string_view link, qint64 target) {
    addLinkedTo(link, target);
    return self();
  }
  Self& sortBy(std::string_view prop) {
    addSort(prop, false);
    return self();
  }
  Self& sortByDesc(std::string_view prop) {
    addSort(prop, true);
    return self();
  }
  Self& offset(qint64 n) {
    setOffset(n);
    return self();
  }
  Self& limit(qint64 n) {
    setLimit(n);
    return self();
  }

  QList<T> findAll();
  std::optional<T> findFirst() {
    // One row is enough, so the limit is set before the query runs; sort order and offset decide
    // which row that is.
    selection_.limit = 1;
    auto all = findAll();
    if (all.isEmpty()) return std::nullopt;
    return std::move(all.front());
  }

 private:
  // The cast holds only when Self is the class deriving from this base, as in BasicQuery.
  Self& self() { return static_cast<Self&>(*this); }
};

template <class T>
class BasicQuery : public QueryBase<T, BasicQuery<T>> {
 public:
  using QueryBase<T, BasicQuery<T>>::QueryBase;
};

}  // namespace corvane::app::db::store
