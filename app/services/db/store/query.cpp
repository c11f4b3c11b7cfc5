/*
 * Turns typed filter, sort and link calls into the SQL text of one Selection and runs it through
 * the Database. Each add method builds a condition, and conjoin joins it to the earlier ones with
 * AND. Compared values never enter the text: bind stores them and leaves a ? in their place, so a
 * condition must be assembled in the order its marks appear. A property is read from its own
 * column where there is one, and otherwise out of the stored record by cv_prop.
 */
#include "app/services/db/store/query.h"

#include <algorithm>

#include "app/services/db/store/text_fold.h"

namespace corvane::app::db::store {

namespace {

const QString* textOf(const SqlValue& value) { return std::get_if<QString>(&value); }

}  // namespace

QueryCore::QueryCore(std::shared_ptr<Database> db, int collection)
    : db_(std::move(db)), collection_(collection) {}

// Since conditions are joined with AND, one that seeks an index is enough to mark the whole
// selection as seeking. A condition holding OR must arrive in parentheses, because AND binds
// tighter.
void QueryCore::conjoin(const std::string& condition, bool seeks) {
  selection_.where += (selection_.where.empty() ? "" : " AND ") + condition;
  selection_.seeks = selection_.seeks || seeks;
}

std::string QueryCore::bind(SqlValue value) {
  selection_.binds.push_back(std::move(value));
  return "?";
}

std::string QueryCore::valueExpr(int prop) {
  const auto& st = db_->state(collection_);
  const int col = st.column(prop, ColumnMode::Exact);
  if (col >= 0) return quoteIdentifier(st.columns[size_t(col)].name);
  return "cv_prop(" + std::to_string(collection_) + ", " + std::to_string(prop) + ", data)";
}

// Without any column for the property this gives, say, cv_fold(cv_prop(2, 5, data)) for property 5
// of collection 2. Text compared with it must have gone through foldCase.
std::string QueryCore::foldedExpr(int prop) {
  const auto& st = db_->state(collection_);
  const int col = st.column(prop, ColumnMode::Folded);
  if (col >= 0) return quoteIdentifier(st.columns[size_t(col)].name);
  return "cv_fold(" + valueExpr(prop) + ")";
}

std::string QueryCore::equalCondition(int prop, const SqlValue& value, bool caseSensitive,
                                      bool& seeks) {
  const auto& st = db_->state(collection_);
  // A condition on a column is an index look-up; one on what each record holds is not.
  seeks = true;
  auto column = [&](ColumnMode mode) {
    const int c = st.column(prop, mode);
    return c < 0 ? std::string() : quoteIdentifier(st.columns[size_t(c)].name);
  };
  const QString* text = textOf(value);
  // Case plays no part for these values, so only the exact column matters. Null needs IS NULL, as
  // = NULL is never true in SQL.
  if (std::holds_alternative<std::monostate>(value) || !text ||
      st.type(prop) != PropertyType::String) {
    seeks = st.column(prop, ColumnMode::Exact) >= 0;
    if (std::holds_alternative<std::monostate>(value)) return valueExpr(prop) + " IS NULL";
    return valueExpr(prop) + " = " + bind(value);
  }
  const std::string raw =
      "cv_prop(" + std::to_string(collection_) + ", " + std::to_string(prop) + ", data)";
  if (caseSensitive) {
    if (auto c = column(ColumnMode::Exact); !c.empty()) return c + " = " + bind(*text);
    // Narrow down through the index, then compare the stored text itself.
    if (auto c = column(ColumnMode::Hash); !c.empty()) {
      // Different texts can share a hash, so the stored text is compared as well. The first bind
      // has its own statement because C++ does not fix the order in which the operands of one +
      // chain are evaluated, and the binds must stay in mark order.
      std::string s = "(" + c + " = " + bind(stableHash(text->toUtf8()));
      return s + " AND " + raw + " = " + bind(*text) + ")";
    }
    if (auto c = column(ColumnMode::Folded); !c.empty()) {
      // Texts that differ only in case meet under one folded value; the comparison with raw keeps
      // only the spelling asked for.
      std::string s = "(" + c + " = " + bind(foldCase(*text));
      return s + " AND " + raw + " = " + bind(*text) + ")";
    }
    seeks = false;
    return raw + " = " + bind(*text);
  }
  const QString folded = foldCase(*text);
  if (auto c = column(ColumnMode::Folded); !c.empty()) return c + " = " + bind(folded);
  if (auto c = column(ColumnMode::FoldedHash); !c.empty()) {
    std::string s = "(" + c + " = " + bind(stableHash(folded.toUtf8()));
    return s + " AND cv_fold(" + valueExpr(prop) + ") = " + bind(folded) + ")";
  }
  seeks = false;
  return "cv_fold(" + valueExpr(prop) + ") = " + bind(folded);
}

void QueryCore::addEqual(std::string_view prop, SqlValue value, bool caseSensitive) {
  bool seeks = false;
  const std::string condition =
      equalCondition(db_->state(collection_).property(prop), value, caseSensitive, seeks);
  conjoin(condition, seeks);
}

void QueryCore::addAnyEqual(std::string_view prop, const std::vector<SqlValue>& values,
                            bool caseSensitive) {
  const auto& st = db_->state(collection_);
  const int p = st.property(prop);
  if (values.empty()) {
    conjoin("0");
    return;
  }
  const bool text = st.type(p) == PropertyType::String;
  // IN never matches NULL, so a list with a null in it takes the OR form: 1 and null on a number
  // column n give (n = ? OR n IS NULL).
  const bool anyNull = std::any_of(values.begin(), values.end(), [](const SqlValue& v) {
    return std::holds_alternative<std::monostate>(v);
  });
  if (!anyNull && (!text || (caseSensitive && st.column(p, ColumnMode::Exact) >= 0))) {
    // One look-up of the index per value.
    std::string in = valueExpr(p) + " IN (";
    for (size_t i = 0; i < values.size(); ++i) in += (i ? ", " : "") + bind(values[i]);
    conjoin(in + ")", st.column(p, ColumnMode::Exact) >= 0);
    return;
  }
  // Alternatives seek only when each of them does.
  std::string any = "(";
  bool allSeek = true;
  for (size_t i = 0; i < values.size(); ++i) {
    bool seeks = false;
    any += (i ? " OR " : "") + equalCondition(p, values[i], caseSensitive, seeks);
    allSeek = allSeek && seeks;
  }
  conjoin(any + ")", allSeek);
}

// op goes into the SQL as it stands. Records whose value is NULL satisfy no comparison and drop
// out.
void QueryCore::addCompare(std::string_view prop, const char* op, SqlValue value) {
  const int p = db_->state(collection_).property(prop);
  conjoin(valueExpr(p) + " " + op + " " + bind(std::move(value)));
}

// Compares leading bytes instead of using a LIKE pattern, so % and _ in the prefix are ordinary
// characters. The needle is bound twice, once for its length and once for its content: ab is
// compared with the first 2 bytes.
void QueryCore::addStartsWith(std::string_view prop, const QString& prefix, bool caseSensitive) {
  const int p = db_->state(collection_).property(prop);
  const std::string x = caseSensitive ? valueExpr(p) : foldedExpr(p);
  const QString needle = caseSensitive ? prefix : foldCase(prefix);
  std::string s = "substr(CAST(" + x + " AS BLOB), 1, length(CAST(" + bind(needle) + " AS BLOB)))";
  conjoin(s + " = CAST(" + bind(needle) + " AS BLOB)");
}

void QueryCore::addContains(std::string_view prop, const QString& part, bool caseSensitive) {
  const int p = db_->state(collection_).property(prop);
  const std::string x = caseSensitive ? valueExpr(p) : foldedExpr(p);
  const QString needle = caseSensitive ? part : foldCase(part);
  conjoin("instr(" + x + ", " + bind(needle) + ") > 0");
}

void QueryCore::addIsNull(std::string_view prop, bool isNull) {
  const int p = db_->state(collection_).property(prop);
  conjoin(valueExpr(p) + (isNull ? " IS NULL" : " IS NOT NULL"));
}

// A backlink uses the link's rows in reverse: the record sought stands in dst and the target in
// src.
void QueryCore::addLinkedTo(std::string_view link, qint64 target) {
  const auto& st = db_->state(collection_);
  const auto& ls = st.links[size_t(st.link(link))];
  if (ls.backlink) {
    conjoin("id IN (SELECT dst FROM " + ls.table + " WHERE src = " + bind(target) + ")", true);
  } else {
    conjoin("id IN (SELECT src FROM " + ls.table + " WHERE dst = " + bind(target) + ")", true);
  }
}

void QueryCore::addSort(std::string_view prop, bool descending) {
  const int p = db_->state(collection_).property(prop);
  selection_.orderBy +=
      (selection_.orderBy.empty() ? "" : ", ") + valueExpr(p) + (descending ? " DESC" : "");
}

qint64 QueryCore::count() { return db_->countRecords(collection_, selection_); }

std::vector<qint64> QueryCore::findIds() { return db_->selectIds(collection_, selection_); }

// All ids are collected before the first delete, so removals cannot shift the offset and limit
// window being worked through.
qint64 QueryCore::deleteAll() {
  db_->requireWriteTxn();
  qint64 n = 0;
  for (qint64 id : db_->selectIds(collection_, selection_)) n += db_->deleteRecord(collection_, id);
  return n;
}

}  // namespace corvane::app::db::store
