#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <variant>
#include <vector>

#include "app/services/db/store/link.h"
#include "app/services/db/store/record_io.h"
#include "app/services/db/store/schema.h"
#include "app/services/db/store/store_error.h"
#include "app/services/db/store/watcher.h"

struct sqlite3;
struct sqlite3_stmt;

namespace corvane::app::db::store {

template <class T, class Q>
class Collection;
template <class T>
class BasicQuery;

// How an indexed property is kept in its column: the value itself, its case folding, or a
// 64-bit hash of either (hash indexes that need not be unique keep only the hash).
enum class ColumnMode { Exact, Folded, Hash, FoldedHash };

struct IndexColumn {
  std::string name;
  int prop = 0;
  ColumnMode mode = ColumnMode::Exact;
};

struct LinkState {
  std::string name;
  std::string table;  // quoted name of the link table (of the forward link for a backlink)
  int target = -1;    // collection the link points to
  int owner = -1;     // collection whose records hold the forward link
  bool single = true;
  bool backlink = false;
};

// One open collection: its schema, record layout, index columns and links.
struct CollectionState {
  int index = -1;
  std::shared_ptr<const CollectionSchemaBase> schema;
  std::string table;  // quoted
  OffsetTable offsets;
  std::vector<IndexColumn> columns;
  std::vector<std::vector<int>> replaceIndexes;  // columns of each unique index with replace
  // Per replace index: the records holding its values, and the same but for another record id.
  std::vector<std::pair<std::string, std::string>> replaceSql;
  std::vector<LinkState> links;
  std::vector<std::pair<int, int>> incoming;  // (collection, link) of forward links to this one
  std::string insertSql, upsertSql;
  std::string readSql;         // one record's bytes by id
  std::string readColumnsSql;  // one record's index columns by id
  // In-place updates of the record bytes and the index columns of each set of changed columns.
  std::unordered_map<uint64_t, std::string> updateSql;

  // Index of the column that keeps `prop` in `mode`, or -1.
  int column(int prop, ColumnMode mode) const;
  // Number of the property of that name; throws DatabaseError when there is none.
  int property(std::string_view name) const;
  int link(std::string_view name) const;
  PropertyType type(int prop) const { return schema->properties[size_t(prop)].type; }
};

using SqlValue = std::variant<std::monostate, qint64, QString>;

// A selection of records: a condition with its bound values, an order and a window.
struct Selection {
  std::string where;  // empty: every record
  std::vector<SqlValue> binds;
  std::string orderBy;  // empty: ascending id
  qint64 limit = -1;
  qint64 offset = 0;
  // Some term of `where` is an index look-up, so SQLite never scans for it.
  bool seeks = false;
};

// A table's or column's name as SQL text: in double quotes, its own double quotes doubled.
std::string quoteIdentifier(std::string_view name);

// A named database instance: one SQLite file "<name>.db" in its folder, opened in WAL mode. It
// belongs to the thread that opened it; opening the same name again on that thread returns the
// same instance, and another thread (a background worker) gets an instance of its own over its
// own connection to the same file. Records are written only inside write transactions, which
// never overlap: a synchronous one runs at once and a nested one is refused, an asynchronous one
// waits its turn behind the ones queued before it. Reads outside a transaction see committed data.
class Database : public std::enable_shared_from_this<Database> {
  struct Private;

 public:
  static constexpr const char* fileExtension = "db";

  // Throws DatabaseError when the folder or file cannot be opened, when the file is not a
  // database of this store (it is then left as it is), or when the stored records cannot take
  // the declared schema.
  static std::shared_ptr<Database> open(const QString& directory, const QString& name,
                                        const SchemaList& schemas);
  // The instance of that name open on the calling thread, or null.
  static std::shared_ptr<Database> getInstance(const QString& name);

  Database(Private);
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  const QString& name() const { return name_; }
  const QString& directory() const { return directory_; }
  const QString& path() const { return path_; }
  bool isOpen() const { return sqlite_ != nullptr; }
  // Later calls on this instance fail; queued transactions fail with DatabaseError.
  void close();

  template <class T, class Q = BasicQuery<T>>
  Collection<T, Q> collection();

  // Runs `fn` inside a write transaction on the calling thread and commits; an exception from
  // `fn` rolls every change back and is passed on.
  template <class F>
  std::invoke_result_t<F&> writeTxnSync(F&& fn);
  // Waits until every asynchronous write transaction queued before it has run, then runs `fn`
  // as writeTxnSync does. The returned task completes once the transaction has committed.
  // g++ 12 destroys the temporaries of a co_await expression twice, so a coroutine builds the
  // task first and then awaits it: `auto txn = db->writeTxn([..] {..}); co_await std::move(txn);`.
  // (And QCoro moves from a named value given to co_return unless it is a local: return a copy.)
  template <class F>
  QCoro::Task<std::invoke_result_t<F&>> writeTxn(F fn);
  // Runs `fn` over one consistent view of the committed data (or inside the open transaction).
  template <class F>
  std::invoke_result_t<F&> readTxnSync(F&& fn);
  // Only the tests read this: they check that a refused transaction leaves none open.
  bool isInWriteTxn() const { return txn_ == Txn::Write; }

  // Deletes every record of every collection (inside a write transaction).
  void clearAll();
  // Writes a consistent copy of the committed data to a new file; an existing file is never
  // overwritten. Refused inside a write transaction.
  void copyToFile(const QString& path);

  std::unique_ptr<CollectionWatcher> watchCollection(int collection, bool fireImmediately);

  // --- engine internals, used by Collection, BasicQuery and the links ---
  void checkUsable() const;
  void requireWriteTxn() const;
  CollectionState& state(int collection) { return *collections_[size_t(collection)]; }
  int collectionIndex(std::type_index type) const;
  int collectionIndex(std::string_view name) const;
  const OffsetMap& embeddedOffsets() const { return embedded_; }
  std::vector<uint8_t>& scratch() { return scratch_; }

  qint64 putRecord(int collection, qint64 id, const uint8_t* bytes, size_t size);
  bool deleteRecord(int collection, qint64 id);
  qint64 clearCollection(int collection);
  qint64 countRecords(int collection, const Selection& selection);
  std::vector<qint64> selectIds(int collection, const Selection& selection);
  // Calls `row` for every selected record, in order.
  void selectRecords(int collection, const Selection& selection,
                     const std::function<void(qint64, const RecordReader&)>& row);
  bool readRecord(int collection, qint64 id, const std::function<void(const RecordReader&)>& row);

  std::optional<qint64> linkTarget(const LinkBinding& binding);
  // The targets of one link for many records of its collection, by source id.
  std::unordered_map<qint64, qint64> linkTargets(int collection, int link,
                                                 const std::vector<qint64>& sources);
  void setLinkTarget(const LinkBinding& binding, std::optional<qint64> target);
  std::vector<qint64> backlinkSources(const LinkBinding& binding);

 private:
  enum class Txn { None, Read, Write };
  class Statement;
  struct CachedStatement {
    sqlite3_stmt* stmt = nullptr;
    bool busy = false;
  };
  friend class Statement;

  void openConnection();
  // The schema's steps, in one write transaction: the file's header and layout table, the
  // collections' slot layouts, each collection's table, columns, indexes and put statements,
  // then the link tables.
  void setUpSchema(const SchemaList& schemas);
  void writeFileHeader();
  OffsetTable layOut(const std::string& type, const std::vector<PropertySchema>& props);
  void registerCollections(const SchemaList& schemas);
  void setUpCollectionTable(CollectionState& st);
  // The columns of each declared index, adding the columns an index needs to `st`.
  std::vector<std::vector<int>> declareIndexColumns(CollectionState& st);
  void addMissingColumns(CollectionState& st);
  void syncIndexes(const CollectionState& st, const std::vector<std::vector<int>>& indexColumns);
  void preparePutStatements(CollectionState& st);
  void setUpLinks(CollectionState& st);
  void exec(const char* sql);
  // Runs a statement that takes no values (transaction control) through the statement cache,
  // failing as exec() does.
  void execCached(const char* sql);
  [[noreturn]] void fail(int code, const QString& what) const;
  void touch(int collection) { touched_.insert(collection); }
  void beginWrite();
  void commitWrite();
  void rollback();
  void notifyWatchers(const std::set<int>& touched);
  void enqueueTurn(std::coroutine_handle<> handle);
  void schedulePump();
  void pump();
  std::string selectSql(const CollectionState& st, const char* what, const Selection& selection);

  struct WriteTurn {
    Database* db;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) { db->enqueueTurn(handle); }
    void await_resume() const { db->checkUsable(); }
  };

  QString name_;
  QString directory_;
  QString path_;
  sqlite3* sqlite_ = nullptr;
  QThread* owner_ = nullptr;
  Txn txn_ = Txn::None;
  std::set<int> touched_;
  std::vector<std::unique_ptr<CollectionState>> collections_;
  std::unordered_map<std::type_index, int> byType_;
  OffsetMap embedded_;
  std::unordered_map<std::string, CachedStatement> statements_;
  std::vector<uint8_t> scratch_;
  std::vector<std::vector<QPointer<CollectionWatcher>>> watchers_;
  std::deque<std::coroutine_handle<>> turns_;
  std::unique_ptr<QObject> pumpContext_;
  bool pumpScheduled_ = false;
};

template <class F>
std::invoke_result_t<F&> Database::writeTxnSync(F&& fn) {
  beginWrite();
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
      fn();
      commitWrite();
    } else {
      auto result = fn();
      commitWrite();
      return result;
    }
  } catch (...) {
    rollback();
    throw;
  }
}

template <class F>
QCoro::Task<std::invoke_result_t<F&>> Database::writeTxn(F fn) {
  auto self = shared_from_this();
  WriteTurn turn{self.get()};
  co_await turn;
  if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
    self->writeTxnSync(fn);
  } else {
    co_return self->writeTxnSync(fn);
  }
}

template <class F>
std::invoke_result_t<F&> Database::readTxnSync(F&& fn) {
  checkUsable();
  if (txn_ != Txn::None) return fn();
  execCached("BEGIN");
  txn_ = Txn::Read;
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
      fn();
      txn_ = Txn::None;
      execCached("COMMIT");
    } else {
      auto result = fn();
      txn_ = Txn::None;
      execCached("COMMIT");
      return result;
    }
  } catch (...) {
    if (txn_ == Txn::Read) {
      txn_ = Txn::None;
      exec("ROLLBACK");
    }
    throw;
  }
}

}  // namespace corvane::app::db::store
