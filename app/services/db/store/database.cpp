/*
 * Keeps records as blobs in SQLite, one table per collection, with extra columns that copy
 * property values for indexes. Opening first recognises the file, then sets up property slots,
 * tables, columns, indexes and link tables in one transaction. Writes need an open write
 * transaction and mark the collections they change, and the commit queues changed() for the
 * watchers of those. Connection, statement cache and transaction state belong to the thread that
 * opened the database, so reads and writes check the thread first. Coroutines waiting for a turn
 * are resumed one at a time from that thread's event loop.
 */
#include "app/services/db/store/database.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QTimer>
#include <algorithm>
#include <map>

#include "app/services/db/store/text_fold.h"

namespace corvane::app::db::store {

namespace {

// Marks files of this store ("CRVN"), so that a foreign SQLite file is never taken for one.
constexpr int kApplicationId = 0x4352564E;
// A new file reads as 0 and is stamped with this number during set-up. A higher number in the file
// makes openConnection refuse it.
constexpr int kFormatVersion = 1;
// Already quoted, so it goes into SQL text as it is.
constexpr const char* kLayoutTable = "\"_corvane_layout\"";

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

bool isText(PropertyType type) { return type == PropertyType::String; }

QMutex& registryMutex() {
  static QMutex mutex;
  return mutex;
}

// Weak pointers let open() and getInstance() find a database without keeping it alive. Hold
// registryMutex() while using the list.
std::vector<std::weak_ptr<Database>>& registry() {
  static std::vector<std::weak_ptr<Database>> instances;
  return instances;
}

// Makes two spellings of one folder compare equal, such as "data/x/../db" and "data/db". Symbolic
// links are not resolved.
QString canonicalFolder(const QString& directory) {
  return QDir::cleanPath(QFileInfo(directory).absoluteFilePath());
}

void resultFromProp(sqlite3_context* ctx, const PropValue& value) {
  if (auto* b = std::get_if<bool>(&value)) {
    sqlite3_result_int64(ctx, *b ? 1 : 0);
  } else if (auto* i = std::get_if<qint64>(&value)) {
    sqlite3_result_int64(ctx, *i);
  } else if (auto* s = std::get_if<QString>(&value)) {
    QByteArray utf8 = s->toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the text, which it must, because utf8 is gone at the end
    // of this block.
    sqlite3_result_text64(ctx, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT,
                          SQLITE_UTF8);
  } else if (std::holds_alternative<std::any>(value)) {
    sqlite3_result_int64(ctx, 1);  // an embedded object or list is there; it has no SQL value
  } else {
    sqlite3_result_null(ctx);
  }
}

QString textArg(sqlite3_value* value) {
  // The text is fetched before its length, because fetching may convert the value and the length
  // has to be that of the converted text.
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
  return QString::fromUtf8(bytes, sqlite3_value_bytes(value));
}

// Folds with the same foldCase as columnValue, so a column filled by SQL holds what a later put
// would write. NULL stays NULL and does not turn into an empty text.
void foldFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  QByteArray utf8 = foldCase(textArg(argv[0])).toUtf8();
  sqlite3_result_text64(ctx, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT,
                        SQLITE_UTF8);
}

// Hashes the UTF-8 bytes with stableHash, as columnValue does. If the two differed, records filled
// in by addMissingColumns would not be found by the hashes of later puts.
void hashFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  sqlite3_result_int64(ctx, stableHash(QByteArray(bytes, sqlite3_value_bytes(argv[0]))));
}

// Whether column `col` of the statement's row holds exactly `value` (the same kind and value).
bool sameColumnValue(sqlite3_stmt* stmt, int col, const SqlValue& value) {
  // The type is read before the value, since fetching a value in another form may convert it and
  // make the type meaningless.
  const int type = sqlite3_column_type(stmt, col);
  if (std::holds_alternative<std::monostate>(value)) return type == SQLITE_NULL;
  if (auto* n = std::get_if<qint64>(&value)) {
    return type == SQLITE_INTEGER && sqlite3_column_int64(stmt, col) == *n;
  }
  if (type != SQLITE_TEXT) return false;
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
  const QByteArray utf8 = std::get<QString>(value).toUtf8();
  // Lengths are compared first, so std::equal never reads past the column's bytes.
  return sqlite3_column_bytes(stmt, col) == utf8.size() &&
         std::equal(utf8.begin(), utf8.end(), bytes);
}

// The index column value of a property value.
SqlValue columnValue(const PropValue& value, ColumnMode mode) {
  if (auto* b = std::get_if<bool>(&value)) return qint64(*b ? 1 : 0);
  if (auto* i = std::get_if<qint64>(&value)) return *i;
  // Only text depends on the mode. The hash modes store a number in place of the text, and the
  // folded ones fold before they hash.
  if (auto* s = std::get_if<QString>(&value)) {
    switch (mode) {
      case ColumnMode::Exact:
        return *s;
      case ColumnMode::Folded:
        return foldCase(*s);
      case ColumnMode::Hash:
        return stableHash(s->toUtf8());
      case ColumnMode::FoldedHash:
        return stableHash(foldCase(*s).toUtf8());
    }
  }
  // Whatever has no column value becomes NULL, and a unique index accepts NULL in many records at
  // once.
  return std::monostate{};
}

}  // namespace

// Doubles each quote inside the name, so a"b becomes "a""b" and cannot end the identifier early.
std::string quoteIdentifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// --- statements ----------------------------------------------------------------------------

// A prepared statement, taken from the connection's cache unless that one is in use further up
// the stack; reset when it goes out of scope.
class Database::Statement {
 public:
  Statement(Database& db, const std::string& sql) : db_(db) {
    // The look-up adds an empty entry for new SQL. A free cached statement is taken as it is, an
    // empty entry gets a new statement that stays cached, and a busy entry leads to a private
    // statement that the destructor finalizes.
    auto& cached = db.statements_[sql];
    if (cached.stmt && !cached.busy) {
      stmt_ = cached.stmt;
      cached_ = &cached;
      cached.busy = true;
      return;
    }
    const bool keep = !cached.stmt;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(db.sqlite_, sql.c_str(), int(sql.size()),
                                keep ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, nullptr);
    if (rc != SQLITE_OK) {
      // Takes the empty entry out again, so a failed prepare leaves nothing behind in the cache.
      if (keep) db.statements_.erase(sql);
      db.fail(rc, QStringLiteral("Cannot prepare a statement"));
    }
    stmt_ = stmt;
    if (keep) {
      auto& slot = db.statements_[sql];
      slot.stmt = stmt;
      slot.busy = true;
      cached_ = &slot;
    }
  }
  ~Statement() {
    // The reset ends any read still open on a cached statement, and clearing the bindings drops
    // pointers from bindBlob before the caller's buffer changes.
    if (cached_) {
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
      cached_->busy = false;
    } else {
      sqlite3_finalize(stmt_);
    }
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  sqlite3_stmt* get() const { return stmt_; }

  void bind(int i, qint64 v) { check(sqlite3_bind_int64(stmt_, i, v)); }
  void bind(int i, const QString& v) {
    QByteArray utf8 = v.toUtf8();
    check(sqlite3_bind_text64(stmt_, i, utf8.constData(), sqlite3_uint64(utf8.size()),
                              SQLITE_TRANSIENT, SQLITE_UTF8));
  }
  // SQLITE_STATIC means SQLite does not copy the bytes. The buffer must stay alive and unchanged
  // until the statement has run.
  void bindBlob(int i, const void* data, size_t size) {
    check(sqlite3_bind_blob64(stmt_, i, data, sqlite3_uint64(size), SQLITE_STATIC));
  }
  void bindValue(int i, const SqlValue& v) {
    if (auto* n = std::get_if<qint64>(&v)) {
      bind(i, *n);
    } else if (auto* s = std::get_if<QString>(&v)) {
      bind(i, *s);
    } else {
      check(sqlite3_bind_null(stmt_, i));
    }
  }

  // True while a row is there.
  bool step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // fail() throws on each of its paths, so no value needs to be returned here.
    db_.fail(rc, QStringLiteral("A statement failed"));
  }
  void run() {
    while (step()) {
    }
  }
  qint64 int64(int col) const { return sqlite3_column_int64(stmt_, col); }
  bool isNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
  QString text(int col) const {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return QString::fromUtf8(bytes, sqlite3_column_bytes(stmt_, col));
  }
  // The pointer is SQLite's memory and ends with the next step or reset, so callers copy or use
  // the bytes before that. An empty blob gives a null pointer and size 0.
  std::pair<const uint8_t*, size_t> blob(int col) const {
    const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, col));
    return {data, size_t(sqlite3_column_bytes(stmt_, col))};
  }

 private:
  void check(int rc) {
    if (rc != SQLITE_OK) db_.fail(rc, QStringLiteral("Cannot bind a value"));
  }

  Database& db_;
  sqlite3_stmt* stmt_ = nullptr;
  // Null for a private statement. Otherwise it points into statements_, so that container must
  // keep its entries in place while others are added.
  CachedStatement* cached_ = nullptr;
};

// --- collection state ------------------------------------------------------------------------

int CollectionState::column(int prop, ColumnMode mode) const {
  // One property can have several columns, one for each mode, so both must match. An answer of -1
  // makes declareIndexColumns add the column.
  for (size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].prop == prop && columns[i].mode == mode) return int(i);
  }
  return -1;
}

int CollectionState::property(std::string_view name) const {
  const auto& props = schema->properties;
  for (size_t i = 0; i < props.size(); ++i) {
    if (props[i].name == name) return int(i);
  }
  throw DatabaseError(
      QStringLiteral("Collection %1 has no property %2").arg(qs(schema->name), qs(name)));
}

int CollectionState::link(std::string_view name) const {
  for (size_t i = 0; i < links.size(); ++i) {
    if (links[i].name == name) return int(i);
  }
  throw DatabaseError(
      QStringLiteral("Collection %1 has no link %2").arg(qs(schema->name), qs(name)));
}

LinkBinding CollectionHandle::linkBinding(std::string_view linkName, qint64 sourceId) const {
  auto db = db_.lock();
  if (!db) throw DatabaseError(QStringLiteral("The database is gone"));
  // The name is turned into an index here, so an unknown link throws now and later calls go
  // straight to the entry in links.
  return LinkBinding{db_, collection_, db->state(collection_).link(linkName), sourceId};
}

std::shared_ptr<Database> LinkBase::database() const {
  if (!isAttached()) {
    throw DatabaseError(QStringLiteral("The link belongs to a record that was never stored"));
  }
  // The binding is weak: a record that outlives its database gets an error and does not hold the
  // connection open.
  auto db = binding_.db.lock();
  if (!db) throw DatabaseError(QStringLiteral("The database of the link is gone"));
  return db;
}

// --- opening -------------------------------------------------------------------------------

struct Database::Private {};

// Private is complete only in this source file, so code elsewhere cannot build a Database around
// open(), while make_shared can still reach the constructor.
Database::Database(Private) {}

Database::~Database() {
  // Statements go before the connection, because sqlite3_close_v2 puts off the real close while
  // any are left. After close() the cache is empty and sqlite_ is null, so nothing is released
  // twice.
  for (auto& [sql, cached] : statements_) sqlite3_finalize(cached.stmt);
  statements_.clear();
  if (sqlite_) sqlite3_close_v2(sqlite_);
}

std::shared_ptr<Database> Database::open(const QString& directory, const QString& name,
                                         const SchemaList& schemas) {
  // The name becomes a file name inside the folder. Separators and the two dot names would lead
  // somewhere else.
  if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name == u"." ||
      name == u"..") {
    throw DatabaseError(QStringLiteral("Invalid database name \"%1\"").arg(name));
  }
  const QString folder = canonicalFolder(directory);
  // Held until open() returns, so two threads opening the same name cannot miss each other's entry
  // in the list.
  QMutexLocker lock(&registryMutex());
  auto& instances = registry();
  std::erase_if(instances, [](const auto& w) { return w.expired(); });
  for (const auto& weak : instances) {
    auto db = weak.lock();
    if (!db || !db->isOpen() || db->name_ != name) continue;
    if (db->directory_ != folder) {
      throw DatabaseError(QStringLiteral("A database named \"%1\" is already open in %2")
                              .arg(name, db->directory_));
    }
    // The same thread gets its existing connection back, and the schemas passed in are not looked
    // at. Another thread goes on and opens a connection of its own to the same file.
    if (db->owner_ == QThread::currentThread()) return db;
  }
  auto db = std::make_shared<Database>(Private{});
  db->name_ = name;
  db->directory_ = folder;
  db->path_ = folder + u'/' + name + u'.' + QLatin1String(fileExtension);
  db->owner_ = QThread::currentThread();
  // A QObject belongs to the thread that creates it, so calls queued on this one run in the
  // owner's event loop.
  db->pumpContext_ = std::make_unique<QObject>();
  db->openConnection();
  db->setUpSchema(schemas);
  // Listed only once set-up has succeeded, so an exception above leaves no entry.
  instances.push_back(db);
  return db;
}

// Null also when the name is open only on another thread, since a connection is never handed
// across threads.
std::shared_ptr<Database> Database::getInstance(const QString& name) {
  QMutexLocker lock(&registryMutex());
  for (const auto& weak : registry()) {
    auto db = weak.lock();
    if (db && db->isOpen() && db->name_ == name && db->owner_ == QThread::currentThread()) {
      return db;
    }
  }
  return nullptr;
}

void Database::fail(int code, const QString& what) const {
  // Reads the connection's latest error, so fail() must follow the failed call directly. The
  // extended code is what tells a broken unique or primary key from other constraint errors.
  const int extended = sqlite_ ? sqlite3_extended_errcode(sqlite_) : code;
  const QString detail = sqlite_ ? QString::fromUtf8(sqlite3_errmsg(sqlite_))
                                 : QString::fromUtf8(sqlite3_errstr(code));
  const QString message = QStringLiteral("%1: %2").arg(what, detail);
  if (extended == SQLITE_CONSTRAINT_UNIQUE || extended == SQLITE_CONSTRAINT_PRIMARYKEY) {
    throw UniqueConstraintError(message);
  }
  throw DatabaseError(message);
}

void Database::exec(const char* sql) {
  char* error = nullptr;
  int rc = sqlite3_exec(sqlite_, sql, nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    // SQLite allocated the error text, so it is copied and then freed before the throw.
    QString detail = error ? QString::fromUtf8(error) : QString::fromUtf8(sqlite3_errstr(rc));
    sqlite3_free(error);
    throw DatabaseError(QStringLiteral("%1 failed: %2").arg(QString::fromUtf8(sql), detail));
  }
}

void Database::execCached(const char* sql) {
  Statement statement(*this, sql);
  const int rc = sqlite3_step(statement.get());
  // A row counts as success too, and whatever else the statement would return is dropped when it
  // is reset.
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
    throw DatabaseError(QStringLiteral("%1 failed: %2")
                            .arg(QString::fromUtf8(sql), QString::fromUtf8(sqlite3_errmsg(sqlite_))));
  }
}

void Database::openConnection() {
  const QByteArray file = QFile::encodeName(path_);
  // SQLITE_OPEN_NOMUTEX leaves out SQLite's own locking of the connection. That relies on one
  // thread using it, which checkUsable() enforces.
  int rc =
      sqlite3_open_v2(file.constData(), &sqlite_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    QString detail = sqlite_ ? QString::fromUtf8(sqlite3_errmsg(sqlite_))
                             : QString::fromUtf8(sqlite3_errstr(rc));
    // A failed open can still hand back a handle that has to be closed.
    sqlite3_close_v2(sqlite_);
    sqlite_ = nullptr;
    throw DatabaseError(QStringLiteral("Cannot open the database %1: %2").arg(path_, detail));
  }
  sqlite3_extended_result_codes(sqlite_, 1);
  // Waits up to 10 seconds for another connection's lock before a statement fails as busy.
  sqlite3_busy_timeout(sqlite_, 10000);

  // Sets sqlite_ to null so that the destructor does not close the handle a second time.
  auto closeAndThrow = [this](const QString& message) {
    sqlite3_close_v2(sqlite_);
    sqlite_ = nullptr;
    throw DatabaseError(message);
  };

  // Recognise the file before anything in it changes.
  int appId = 0, version = 0, objects = 0;
  // SQLite does not read the file when it opens it, so content that is no database shows up at the
  // first of these queries.
  for (auto [sql, out] :
       {std::pair{"PRAGMA application_id", &appId}, std::pair{"PRAGMA user_version", &version},
        std::pair{"SELECT count(*) FROM sqlite_master", &objects}}) {
    sqlite3_stmt* stmt = nullptr;
    rc = sqlite3_prepare_v2(sqlite_, sql, -1, &stmt, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) *out = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_ROW) {
      closeAndThrow(QStringLiteral("The file %1 is not a database or is damaged (%2); it was left "
                                   "as it is")
                        .arg(path_, QString::fromUtf8(sqlite3_errstr(rc))));
    }
  }
  // A new file has id 0 and no objects and passes. A file with tables but no id, or with a
  // different id, is refused.
  if ((appId == 0 && objects > 0) || (appId != 0 && appId != kApplicationId)) {
    closeAndThrow(QStringLiteral("The file %1 is not a database of this app; it was left as it is")
                      .arg(path_));
  }
  if (version > kFormatVersion) {
    closeAndThrow(QStringLiteral("The database %1 was written by a newer version of the app; it "
                                 "was left as it is")
                      .arg(path_));
  }

  try {
    sqlite3_stmt* stmt = nullptr;
    rc = sqlite3_prepare_v2(sqlite_, "PRAGMA journal_mode=WAL", -1, &stmt, nullptr);
    QString mode;
    if (rc == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
      mode = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    }
    sqlite3_finalize(stmt);
    if (mode.compare(u"wal", Qt::CaseInsensitive) != 0) {
      throw DatabaseError(QStringLiteral("Cannot switch %1 to write-ahead logging").arg(path_));
    }
    // Every commit reaches the disk before it returns.
    exec("PRAGMA synchronous=FULL");
    // A library of 100,000 tracks fits; the default of 2 MB keeps rereading its pages.
    exec("PRAGMA cache_size=-32768");
    // Link tables declare no foreign keys. deleteRecord and clearCollection remove link rows
    // themselves, and setLinkTarget checks that the target exists.
    exec("PRAGMA foreign_keys=OFF");

    // SQLITE_DETERMINISTIC promises that equal arguments give equal results, so foldCase and
    // stableHash must not depend on settings such as the locale.
    constexpr int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function_v2(sqlite_, "cv_fold", 1, flags, nullptr, foldFunction, nullptr,
                               nullptr, nullptr);
    sqlite3_create_function_v2(sqlite_, "cv_hash", 1, flags, nullptr, hashFunction, nullptr,
                               nullptr, nullptr);
    // cv_prop(collection, property, data): one property read from a stored record.
    sqlite3_create_function_v2(
        sqlite_, "cv_prop", 3, flags, this,
        [](sqlite3_context* ctx, int, sqlite3_value** argv) {
          auto* db = static_cast<Database*>(sqlite3_user_data(ctx));
          // An exception must not pass through SQLite's C code. It becomes an SQL error here, and
          // the exec() that ran the statement throws it again as a DatabaseError.
          try {
            auto& st = db->state(sqlite3_value_int(argv[0]));
            const int prop = sqlite3_value_int(argv[1]);
            const auto* data = static_cast<const uint8_t*>(sqlite3_value_blob(argv[2]));
            RecordReader reader(data, size_t(sqlite3_value_bytes(argv[2])));
            resultFromProp(ctx, st.schema->deserializeProp(reader, prop, st.offsets[size_t(prop)],
                                                           db->embedded_));
          } catch (const std::exception& e) {
            sqlite3_result_error(ctx, e.what(), -1);
          }
        },
        nullptr, nullptr, nullptr);
  } catch (const DatabaseError& e) {
    closeAndThrow(e.message());
  }
}

void Database::setUpSchema(const SchemaList& schemas) {
  try {
    // Takes the write lock at once. A second connection opening the same file waits here and then
    // finds the tables already made.
    exec("BEGIN IMMEDIATE");
  } catch (const DatabaseError& e) {
    close();
    throw;
  }
  try {
    writeFileHeader();
    // Comes before the tables, because filling a new column calls cv_prop, which looks the
    // collection up by its index.
    registerCollections(schemas);
    for (auto& st : collections_) setUpCollectionTable(*st);
    // Links, once every collection is known.
    for (auto& st : collections_) setUpLinks(*st);
    exec("COMMIT");
  } catch (...) {
    // Header, tables, columns and indexes are undone together. The result of the rollback is
    // ignored, so the first error is the one that reaches the caller.
    sqlite3_exec(sqlite_, "ROLLBACK", nullptr, nullptr, nullptr);
    close();
    throw;
  }
}

// Runs inside the set-up transaction: if set-up fails, a new file keeps id 0 and no tables, which
// openConnection accepts next time.
void Database::writeFileHeader() {
  exec(("PRAGMA application_id=" + std::to_string(kApplicationId)).c_str());
  exec(("PRAGMA user_version=" + std::to_string(kFormatVersion)).c_str());
  // The kind is part of the key, so a property that changes its type gets a new slot and its old
  // bytes are not read as the new type.
  exec((std::string("CREATE TABLE IF NOT EXISTS ") + kLayoutTable +
        "(type TEXT NOT NULL, property TEXT NOT NULL, kind INTEGER NOT NULL, "
        "offset INTEGER NOT NULL, PRIMARY KEY(type, property, kind)) WITHOUT ROWID")
           .c_str());
}

// Property slots keep their place for good: a property added later goes after the slots
// already in use, so records written before it read it as empty.
OffsetTable Database::layOut(const std::string& type, const std::vector<PropertySchema>& props) {
  std::map<std::pair<std::string, int>, uint32_t> stored;
  // Slots start at offset 2, and end moves past every stored slot, including those of properties
  // no longer declared, so their bytes are not given out again. If two stored slots of 8 bytes
  // begin at 2 and 10, the next new one begins at 18.
  uint32_t end = 2;
  {
    Statement q(*this, std::string("SELECT property, kind, offset FROM ") + kLayoutTable +
                           " WHERE type = ?");
    q.bind(1, qs(type));
    while (q.step()) {
      const auto kind = int(q.int64(1));
      const auto offset = uint32_t(q.int64(2));
      stored[{q.text(0).toStdString(), kind}] = offset;
      end = std::max(end, offset + slotSize(PropertyType(kind)));
    }
  }
  OffsetTable offsets;
  for (const auto& p : props) {
    auto it = stored.find({p.name, int(p.type)});
    if (it != stored.end()) {
      offsets.push_back(it->second);
      continue;
    }
    offsets.push_back(end);
    Statement ins(*this, std::string("INSERT INTO ") + kLayoutTable +
                             "(type, property, kind, offset) VALUES(?, ?, ?, ?)");
    ins.bind(1, qs(type));
    ins.bind(2, qs(p.name));
    ins.bind(3, qint64(p.type));
    ins.bind(4, qint64(end));
    ins.run();
    end += slotSize(p.type);
  }
  // The static part may end at 65535 at most. The throw rolls back the slots inserted above along
  // with the rest of set-up.
  if (end > 0xFFFF) {
    throw DatabaseError(QStringLiteral("The static part of %1 is too large").arg(qs(type)));
  }
  // One entry more than there are properties: offsets.back() is the end of the static part, which
  // Collection::put passes to its RecordWriter.
  offsets.push_back(end);
  return offsets;
}

void Database::registerCollections(const SchemaList& schemas) {
  for (const auto& schema : schemas) {
    for (const auto& embedded : schema->embeddedSchemas) {
      // An embedded type used by several collections gets the same layout each time, because the
      // second call finds the slots stored by the first.
      embedded_.set(embedded.name, layOut(embedded.name, embedded.properties));
    }
  }
  for (const auto& schema : schemas) {
    auto st = std::make_unique<CollectionState>();
    // The index is the position in collections_, and links, watchers and cv_prop all count on
    // that. It follows the order of the schemas and is not kept in the tables, so it may differ
    // from run to run.
    st->index = int(collections_.size());
    st->schema = schema;
    st->table = quoteIdentifier(schema->name);
    st->offsets = layOut(schema->name, schema->properties);
    byType_[schema->type] = st->index;
    collections_.push_back(std::move(st));
  }
  watchers_.resize(collections_.size());
}

void Database::setUpCollectionTable(CollectionState& st) {
  // AUTOINCREMENT keeps the id of a deleted record from being given to a new one, so an id held
  // elsewhere cannot come to mean another record.
  exec(("CREATE TABLE IF NOT EXISTS " + st.table +
        "(id INTEGER PRIMARY KEY AUTOINCREMENT, data BLOB NOT NULL)")
           .c_str());
  // The order is fixed: columns are declared in memory, added to the table, indexed, and only then
  // named in the put statements.
  const std::vector<std::vector<int>> indexColumns = declareIndexColumns(st);
  addMissingColumns(st);
  syncIndexes(st, indexColumns);
  preparePutStatements(st);
}

std::vector<std::vector<int>> Database::declareIndexColumns(CollectionState& st) {
  const auto& schema = *st.schema;
  // Holds, for each index, the positions of its columns in st.columns. Indexes that need one
  // property in the same mode share a column.
  std::vector<std::vector<int>> indexColumns;
  for (const auto& index : schema.indexes) {
    std::vector<int> cols;
    for (const auto& ip : index.properties) {
      const int prop = st.property(ip.name);
      ColumnMode mode = ColumnMode::Exact;
      if (isText(st.type(prop))) {
        const bool folded = !ip.caseSensitive;
        // A unique index keeps the text even when a hash is asked for, since two different texts
        // with the same hash would be refused as duplicates.
        if (ip.type == IndexType::Hash && !index.unique) {
          mode = folded ? ColumnMode::FoldedHash : ColumnMode::Hash;
        } else {
          mode = folded ? ColumnMode::Folded : ColumnMode::Exact;
        }
      }
      int col = st.column(prop, mode);
      if (col < 0) {
        // Picked by the numeric value of ColumnMode, so the order must follow that enum. The names
        // are stored in the file, and another suffix would mean another column.
        static const char* suffix[] = {"", "$ci", "$h", "$hci"};
        st.columns.push_back(
            {schema.properties[size_t(prop)].name + suffix[int(mode)], prop, mode});
        col = int(st.columns.size()) - 1;
      }
      cols.push_back(col);
    }
    if (index.unique && index.replace) {
      st.replaceIndexes.push_back(cols);
      std::string sql = "SELECT id FROM " + st.table + " WHERE ";
      for (size_t i = 0; i < cols.size(); ++i) {
        sql += (i ? " AND " : "") + quoteIdentifier(st.columns[size_t(cols[i])].name) + " = ?";
      }
      // The first form serves new records. The second leaves out the record being written, which
      // may hold these values itself.
      st.replaceSql.emplace_back(sql, sql + " AND id != ?");
    }
    indexColumns.push_back(cols);
  }
  return indexColumns;
}

// A column added to a table that already holds records is filled from them.
void Database::addMissingColumns(CollectionState& st) {
  const auto& schema = *st.schema;
  std::set<std::string> existing;
  {
    Statement q(*this, "SELECT name FROM pragma_table_info(?)");
    // The name is bound as a plain value here, so it is the unquoted one and not st.table.
    q.bind(1, qs(schema.name));
    while (q.step()) existing.insert(q.text(0).toStdString());
  }
  for (const auto& col : st.columns) {
    if (existing.count(col.name)) continue;
    exec(("ALTER TABLE " + st.table + " ADD COLUMN " + quoteIdentifier(col.name)).c_str());
    // Built from the inside out in the order columnValue uses: a FoldedHash column for property 5
    // of collection 2 becomes cv_hash(cv_fold(cv_prop(2, 5, data))).
    std::string expr =
        "cv_prop(" + std::to_string(st.index) + ", " + std::to_string(col.prop) + ", data)";
    if (col.mode == ColumnMode::Folded || col.mode == ColumnMode::FoldedHash) {
      expr = "cv_fold(" + expr + ")";
    }
    if (col.mode == ColumnMode::Hash || col.mode == ColumnMode::FoldedHash) {
      expr = "cv_hash(" + expr + ")";
    }
    exec(("UPDATE " + st.table + " SET " + quoteIdentifier(col.name) + " = " + expr).c_str());
  }
}

// Indexes: created when missing, rebuilt when their declaration changed, dropped when no longer
// declared (a stale unique index would go on refusing writes).
void Database::syncIndexes(const CollectionState& st,
                           const std::vector<std::vector<int>>& indexColumns) {
  const auto& schema = *st.schema;
  std::map<std::string, std::string> storedIndexes;
  {
    const std::string prefix = schema.name + "$index$";
    Statement q(*this,
                "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = ?");
    q.bind(1, qs(schema.name));
    while (q.step()) {
      std::string n = q.text(0).toStdString();
      // rfind at position 0 tests only the start of the name, so indexes not named by this scheme
      // are left alone.
      if (n.rfind(prefix, 0) == 0) storedIndexes[n] = q.text(1).toStdString();
    }
  }
  for (size_t i = 0; i < schema.indexes.size(); ++i) {
    const auto& index = schema.indexes[i];
    const std::string indexName = schema.name + "$index$" + index.name;
    std::string sql = std::string("CREATE ") + (index.unique ? "UNIQUE " : "") + "INDEX " +
                      quoteIdentifier(indexName) + " ON " + st.table + "(";
    for (size_t c = 0; c < indexColumns[i].size(); ++c) {
      sql += (c ? ", " : "") + quoteIdentifier(st.columns[size_t(indexColumns[i][c])].name);
    }
    sql += ")";
    auto found = storedIndexes.find(indexName);
    if (found != storedIndexes.end()) {
      // Compares with the text SQLite stored when the index was made. Spelling the SQL differently
      // above, even by a space, would rebuild the indexes of existing files.
      const bool same = found->second == sql;
      // Taken out of the map, so that what remains after the loop is no longer declared and gets
      // dropped.
      storedIndexes.erase(found);
      if (same) continue;
      exec(("DROP INDEX " + quoteIdentifier(indexName)).c_str());
    }
    try {
      exec(sql.c_str());
    } catch (const DatabaseError& e) {
      throw DatabaseError(QStringLiteral("The stored records of %1 break the index %2: %3")
                              .arg(qs(schema.name), qs(index.name), e.message()));
    }
  }
  for (const auto& [stale, sql] : storedIndexes) exec(("DROP INDEX " + quoteIdentifier(stale)).c_str());
}

void Database::preparePutStatements(CollectionState& st) {
  std::string cols, marks, updates;
  for (const auto& col : st.columns) {
    cols += ", " + quoteIdentifier(col.name);
    marks += ", ?";
    updates += ", " + quoteIdentifier(col.name) + " = excluded." + quoteIdentifier(col.name);
  }
  // putRecord binds by position: in the insert, data is 1 and column i is i + 2. In the upsert the
  // id comes first, so column i is i + 3. Both must change together with this text.
  st.insertSql = "INSERT INTO " + st.table + "(data" + cols + ") VALUES(?" + marks + ")";
  st.upsertSql = "INSERT INTO " + st.table + "(id, data" + cols + ") VALUES(?, ?" + marks +
                 ") ON CONFLICT(id) DO UPDATE SET data = excluded.data" + updates;
  st.readSql = "SELECT data FROM " + st.table + " WHERE id = ?";
  std::string names;
  for (const auto& col : st.columns) names += (names.empty() ? "" : ", ") + quoteIdentifier(col.name);
  // Stays empty for a collection without index columns, and putRecord checks for that before using
  // it.
  if (!names.empty()) st.readColumnsSql = "SELECT " + names + " FROM " + st.table + " WHERE id = ?";
}

void Database::setUpLinks(CollectionState& st) {
  for (const auto& link : st.schema->links) {
    const int target = collectionIndex(link.target);
    LinkState ls;
    ls.name = link.name;
    ls.target = target;
    if (link.isBacklink()) {
      auto& other = *collections_[size_t(target)];
      bool found = false;
      // Searches the schema and not other.links, because the target's links may not be set up yet.
      for (const auto& forward : other.schema->links) {
        if (forward.name == link.backlinkOf && !forward.isBacklink()) found = true;
      }
      if (!found) {
        throw DatabaseError(QStringLiteral("Backlink %1 of %2 names no link of %3")
                                .arg(qs(link.name), qs(st.schema->name), qs(link.target)));
      }
      // The same name that the forward branch builds for the owning collection. A backlink has no
      // table of its own and reads the forward one from the other end.
      ls.table = quoteIdentifier(other.schema->name + "$link$" + link.backlinkOf);
      ls.owner = target;
      ls.single = false;
      ls.backlink = true;
    } else {
      ls.table = quoteIdentifier(st.schema->name + "$link$" + link.name);
      ls.owner = st.index;
      ls.single = link.single;
      // The key keeps a pair from being stored twice and serves look-ups by source. The reversed
      // index below serves backlinks and the removal of rows by target.
      exec(("CREATE TABLE IF NOT EXISTS " + ls.table +
            "(src INTEGER NOT NULL, dst INTEGER NOT NULL, PRIMARY KEY(src, dst)) WITHOUT ROWID")
               .c_str());
      exec(("CREATE INDEX IF NOT EXISTS " +
            quoteIdentifier(st.schema->name + "$link$" + link.name + "$dst") + " ON " + ls.table +
            "(dst, src)")
               .c_str());
      // Runs before the push_back below, so links.size() is the position this link is about to
      // take.
      collections_[size_t(target)]->incoming.push_back({st.index, int(st.links.size())});
    }
    st.links.push_back(std::move(ls));
  }
}

int Database::collectionIndex(std::type_index type) const {
  auto it = byType_.find(type);
  if (it == byType_.end()) {
    throw DatabaseError(QStringLiteral("The database %1 has no such collection").arg(name_));
  }
  return it->second;
}

int Database::collectionIndex(std::string_view name) const {
  for (const auto& st : collections_) {
    if (st->schema->name == name) return st->index;
  }
  throw DatabaseError(QStringLiteral("The database %1 has no collection %2").arg(name_, qs(name)));
}

void Database::checkUsable() const {
  // Tested before the thread, so a closed database is reported as closed on any thread.
  if (!sqlite_) throw DatabaseError(QStringLiteral("The database %1 is closed").arg(name_));
  if (QThread::currentThread() != owner_) {
    throw DatabaseError(
        QStringLiteral("The database %1 was opened on another thread; open it again on this one")
            .arg(name_));
  }
}

void Database::requireWriteTxn() const {
  checkUsable();
  if (txn_ != Txn::Write) {
    throw TransactionError(
        QStringLiteral("Records can only be written inside a write transaction"));
  }
}

void Database::close() {
  if (!sqlite_) return;
  // On another thread checkUsable() throws, so the lines below run only on the owner.
  if (QThread::currentThread() != owner_) checkUsable();
  // Writes not yet committed are lost.
  if (txn_ != Txn::None) sqlite3_exec(sqlite_, "ROLLBACK", nullptr, nullptr, nullptr);
  txn_ = Txn::None;
  for (auto& [sql, cached] : statements_) sqlite3_finalize(cached.stmt);
  statements_.clear();
  sqlite3_close_v2(sqlite_);
  sqlite_ = nullptr;
  // Queued transactions wake up and fail: the database is closed.
  auto turns = std::move(turns_);
  turns_.clear();
  for (auto handle : turns) handle.resume();
}

// --- records -------------------------------------------------------------------------------

qint64 Database::putRecord(int collection, qint64 id, const uint8_t* bytes, size_t size) {
  requireWriteTxn();
  auto& st = state(collection);
  // Index values are read back from the serialized bytes, so this code needs no knowledge of the
  // record's C++ type.
  RecordReader reader(bytes, size);
  std::vector<SqlValue> values;
  values.reserve(st.columns.size());
  for (const auto& col : st.columns) {
    values.push_back(columnValue(
        st.schema->deserializeProp(reader, col.prop, st.offsets[size_t(col.prop)], embedded_),
        col.mode));
  }

  // A stored record is updated in place, and only the index columns whose values change are
  // written: SQLite rewrites the index entries of every column an UPDATE sets, even to the
  // value it had. The bit of column i is set when it changes.
  std::optional<uint64_t> changed;
  // The mask has 64 bits, and up to 63 columns use it. New records, collections without index
  // columns and wider ones take the insert or upsert below.
  if (id != kAutoIncrement && !st.columns.empty() && st.columns.size() < 64) {
    Statement current(*this, st.readColumnsSql);
    current.bind(1, id);
    if (current.step()) {
      uint64_t mask = 0;
      for (size_t i = 0; i < values.size(); ++i) {
        // If columns 0 and 2 of three differ, the mask becomes 1 + 4 = 5.
        if (!sameColumnValue(current.get(), int(i), values[i])) mask |= uint64_t(1) << i;
      }
      // A mask of 0 means the record exists and no index column changes. When no row has the id,
      // changed stays empty and the upsert inserts the record under that id.
      changed = mask;
    }
  }

  // Unique indexes with replace: the records that hold the values give way. They are found
  // first, so that the usual write, which displaces nobody, is one statement and needs no
  // savepoint: SQLite undoes a failed statement on its own.
  std::vector<qint64> holders;
  for (size_t r = 0; r < st.replaceIndexes.size(); ++r) {
    const auto& cols = st.replaceIndexes[r];
    const bool anyNull = std::any_of(cols.begin(), cols.end(), [&](int c) {
      return std::holds_alternative<std::monostate>(values[size_t(c)]);
    });
    // A unique index never treats NULLs as equal, so a record with an empty part displaces nobody.
    if (anyNull) continue;
    // The record keeps values it already holds under a unique index: nobody else holds them.
    if (changed && std::none_of(cols.begin(), cols.end(), [&](int c) {
          return (*changed >> unsigned(c)) & 1;
        })) {
      continue;
    }
    Statement q(*this, id == kAutoIncrement ? st.replaceSql[r].first : st.replaceSql[r].second);
    int n = 1;
    for (int c : cols) q.bindValue(n++, values[size_t(c)]);
    if (id != kAutoIncrement) q.bind(n, id);
    while (q.step()) holders.push_back(q.int64(0));
  }
  // One record may hold the values of two indexes and would be listed twice.
  std::sort(holders.begin(), holders.end());
  holders.erase(std::unique(holders.begin(), holders.end()), holders.end());

  // Removing the holders and storing the record are separate statements. If the store fails, the
  // savepoint brings the holders back while the outer transaction goes on.
  const bool savepoint = !holders.empty();
  if (savepoint) execCached("SAVEPOINT put");
  try {
    for (qint64 holder : holders) deleteRecord(collection, holder);

    qint64 stored = id;
    if (id == kAutoIncrement) {
      Statement ins(*this, st.insertSql);
      ins.bindBlob(1, bytes, size);
      for (size_t i = 0; i < values.size(); ++i) ins.bindValue(int(i) + 2, values[i]);
      ins.run();
      // Read straight after the insert, before any other insert on this connection can change it.
      stored = sqlite3_last_insert_rowid(sqlite_);
    } else if (changed) {
      // One UPDATE for each mask, built when first needed. Mask 5 sets data and columns 0 and 2,
      // and the values are bound in that order, with the id last.
      auto& sql = st.updateSql[*changed];
      if (sql.empty()) {
        sql = "UPDATE " + st.table + " SET data = ?";
        for (size_t i = 0; i < st.columns.size(); ++i) {
          if ((*changed >> i) & 1) sql += ", " + quoteIdentifier(st.columns[i].name) + " = ?";
        }
        sql += " WHERE id = ?";
      }
      Statement upd(*this, sql);
      int n = 1;
      upd.bindBlob(n++, bytes, size);
      for (size_t i = 0; i < values.size(); ++i) {
        if ((*changed >> i) & 1) upd.bindValue(n++, values[i]);
      }
      upd.bind(n, id);
      upd.run();
    } else {
      Statement ups(*this, st.upsertSql);
      ups.bind(1, id);
      ups.bindBlob(2, bytes, size);
      for (size_t i = 0; i < values.size(); ++i) ups.bindValue(int(i) + 3, values[i]);
      ups.run();
    }
    // Only folds the savepoint into the write transaction. Nothing is final before commitWrite().
    if (savepoint) execCached("RELEASE put");
    touch(collection);
    return stored;
  } catch (...) {
    if (savepoint) {
      // ROLLBACK TO undoes the changes but leaves the savepoint open, so the RELEASE has to
      // follow. Their results are ignored to keep the first error.
      sqlite3_exec(sqlite_, "ROLLBACK TO put", nullptr, nullptr, nullptr);
      sqlite3_exec(sqlite_, "RELEASE put", nullptr, nullptr, nullptr);
    }
    throw;
  }
}

bool Database::deleteRecord(int collection, qint64 id) {
  requireWriteTxn();
  auto& st = state(collection);
  for (const auto& link : st.links) {
    // A backlink uses another link's table, and those rows are removed through incoming below.
    if (link.backlink) continue;
    Statement del(*this, "DELETE FROM " + link.table + " WHERE src = ?");
    del.bind(1, id);
    del.run();
  }
  for (auto [source, linkIndex] : st.incoming) {
    Statement del(*this,
                  "DELETE FROM " + state(source).links[size_t(linkIndex)].table + " WHERE dst = ?");
    del.bind(1, id);
    del.run();
    // The owners of links to this record now read differently, so their watchers are told as well.
    // The count belongs to the latest statement and must be read before the next one runs.
    if (sqlite3_changes(sqlite_) > 0) touch(source);
  }
  Statement del(*this, "DELETE FROM " + st.table + " WHERE id = ?");
  del.bind(1, id);
  del.run();
  const bool deleted = sqlite3_changes(sqlite_) > 0;
  if (deleted) touch(collection);
  return deleted;
}

qint64 Database::clearCollection(int collection) {
  requireWriteTxn();
  auto& st = state(collection);
  for (const auto& link : st.links) {
    if (!link.backlink) exec(("DELETE FROM " + link.table).c_str());
  }
  for (auto [source, linkIndex] : st.incoming) {
    // Every row of an incoming link's table points into this collection, so the whole table can be
    // emptied.
    exec(("DELETE FROM " + state(source).links[size_t(linkIndex)].table).c_str());
    if (sqlite3_changes(sqlite_) > 0) touch(source);
  }
  exec(("DELETE FROM " + st.table).c_str());
  const qint64 n = sqlite3_changes64(sqlite_);
  if (n > 0) touch(collection);
  return n;
}

void Database::clearAll() {
  requireWriteTxn();
  for (size_t i = 0; i < collections_.size(); ++i) clearCollection(int(i));
}

// The id is always the last sort key, so rows that are otherwise equal keep a fixed order and
// pages neither repeat nor skip them. Callers bind the condition's values, then the limit, then
// the offset. A negative limit means no limit.
std::string Database::selectSql(const CollectionState& st, const char* what,
                                const Selection& selection) {
  std::string sql = std::string("SELECT ") + what + " FROM " + st.table;
  if (!selection.where.empty()) sql += " WHERE " + selection.where;
  sql +=
      " ORDER BY " + (selection.orderBy.empty() ? std::string() : selection.orderBy + ", ") + "id";
  sql += " LIMIT ? OFFSET ?";
  return sql;
}

qint64 Database::countRecords(int collection, const Selection& selection) {
  checkUsable();
  auto& st = state(collection);
  std::string sql;
  // With a window, only the rows inside it are counted: 10 matches with offset 8 and limit 5 count
  // as 2.
  const bool window = selection.limit >= 0 || selection.offset > 0;
  if (window) {
    sql = "SELECT count(*) FROM (" + selectSql(st, "id", selection) + ")";
  } else {
    sql = "SELECT count(*) FROM " + st.table +
          (selection.where.empty() ? "" : " WHERE " + selection.where);
  }
  Statement q(*this, sql);
  int n = 1;
  for (const auto& v : selection.binds) q.bindValue(n++, v);
  if (window) {
    q.bind(n++, selection.limit);
    q.bind(n++, selection.offset);
  }
  q.step();
  return q.int64(0);
}

std::vector<qint64> Database::selectIds(int collection, const Selection& selection) {
  checkUsable();
  auto& st = state(collection);
  std::vector<qint64> ids;
  if (!selection.where.empty() && selection.orderBy.empty()) {
    // In id order without asking SQLite for it: that lets it scan a narrow index that covers
    // the condition instead of the whole table.
    Statement q(*this, "SELECT id FROM " + st.table + " WHERE " + selection.where);
    int n = 1;
    for (const auto& v : selection.binds) q.bindValue(n++, v);
    while (q.step()) ids.push_back(q.int64(0));
    std::sort(ids.begin(), ids.end());
    // Kept between 0 and the number of ids. With 10 ids, offset 8 and limit 5 this gives 8 and to
    // becomes min(10, 13) = 10, so two ids. Offset 20 gives 10 and an empty answer.
    const size_t from =
        size_t(std::min<qint64>(std::max<qint64>(selection.offset, 0), qint64(ids.size())));
    size_t to = ids.size();
    if (selection.limit >= 0) to = std::min(to, from + size_t(selection.limit));
    return std::vector<qint64>(ids.begin() + qint64(from), ids.begin() + qint64(to));
  }
  // Reached without a condition or with a requested order. Here SQLite sorts and cuts the window.
  Statement q(*this, selectSql(st, "id", selection));
  int n = 1;
  for (const auto& v : selection.binds) q.bindValue(n++, v);
  q.bind(n++, selection.limit);
  q.bind(n++, selection.offset);
  while (q.step()) ids.push_back(q.int64(0));
  return ids;
}

void Database::selectRecords(int collection, const Selection& selection,
                             const std::function<void(qint64, const RecordReader&)>& row) {
  checkUsable();
  auto& st = state(collection);
  // seeks may only be set together with a condition, because the WHERE below is written without
  // testing for one.
  if (selection.seeks && selection.orderBy.empty() && selection.limit < 0 &&
      selection.offset <= 0) {
    // Every match of an index look-up is wanted: one statement reads ids and records, and the
    // rows are put in id order here rather than asking SQLite, which could then prefer a scan
    // in id order. One statement is one view of the data, so it needs no transaction.
    Statement q(*this, "SELECT id, data FROM " + st.table + " WHERE " + selection.where);
    int n = 1;
    for (const auto& v : selection.binds) q.bindValue(n++, v);
    std::vector<std::pair<qint64, std::vector<uint8_t>>> rows;
    while (q.step()) {
      auto [data, size] = q.blob(1);
      // Copied, because SQLite's bytes are gone at the next step while the callback runs only
      // after all rows are read and sorted.
      rows.emplace_back(q.int64(0), std::vector<uint8_t>(data, data + size));
    }
    const auto byId = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (!std::is_sorted(rows.begin(), rows.end(), byId)) std::sort(rows.begin(), rows.end(), byId);
    for (const auto& [id, data] : rows) row(id, RecordReader(data.data(), data.size()));
    return;
  }
  if (!selection.where.empty() && selection.orderBy.empty()) {
    // The window is taken over the ids in id order, then its records are read, from one view
    // of the data.
    readTxnSync([&] {
      Statement q(*this, st.readSql);
      for (qint64 id : selectIds(collection, selection)) {
        q.bind(1, id);
        if (q.step()) {
          auto [data, size] = q.blob(0);
          row(id, RecordReader(data, size));
        }
        // The statement is used again for the next id, and SQLite refuses to bind a statement that
        // has been stepped and not reset.
        sqlite3_reset(q.get());
      }
    });
    return;
  }
  Statement q(*this, selectSql(st, "id, data", selection));
  int n = 1;
  for (const auto& v : selection.binds) q.bindValue(n++, v);
  q.bind(n++, selection.limit);
  q.bind(n++, selection.offset);
  while (q.step()) {
    auto [data, size] = q.blob(1);
    // The callback reads SQLite's bytes in place, so the reader must not be kept after it returns.
    // If the callback runs the same SQL, it gets a private statement, because this one is marked
    // busy.
    row(q.int64(0), RecordReader(data, size));
  }
}

bool Database::readRecord(int collection, qint64 id,
                          const std::function<void(const RecordReader&)>& row) {
  checkUsable();
  Statement q(*this, state(collection).readSql);
  q.bind(1, id);
  if (!q.step()) return false;
  auto [data, size] = q.blob(0);
  // The reader is valid only during this call, while the statement stands on its row.
  row(RecordReader(data, size));
  return true;
}

// --- links ---------------------------------------------------------------------------------

std::optional<qint64> Database::linkTarget(const LinkBinding& binding) {
  checkUsable();
  const auto& link = state(binding.collection).links[size_t(binding.link)];
  // If a source has several targets, the one with the smallest id is the answer.
  Statement q(*this, "SELECT dst FROM " + link.table + " WHERE src = ? ORDER BY dst LIMIT 1");
  q.bind(1, binding.sourceId);
  if (!q.step()) return std::nullopt;
  return q.int64(0);
}

std::unordered_map<qint64, qint64> Database::linkTargets(int collection, int link,
                                                         const std::vector<qint64>& sources) {
  checkUsable();
  const auto& ls = state(collection).links[size_t(link)];
  std::unordered_map<qint64, qint64> out;
  // SQLite limits the parameters of one statement, so the sources go in groups: 1200 of them make
  // queries of 500, 500 and 200.
  constexpr size_t kChunk = 500;
  for (size_t start = 0; start < sources.size(); start += kChunk) {
    const size_t end = std::min(sources.size(), start + kChunk);
    std::string sql = "SELECT src, dst FROM " + ls.table + " WHERE src IN (";
    for (size_t i = start; i < end; ++i) sql += i == start ? "?" : ", ?";
    Statement q(*this, sql + ")");
    // Parameters count from 1 in each group, so sources[500] is parameter 1 of the second. Sources
    // without a link are simply missing from the result.
    for (size_t i = start; i < end; ++i) q.bind(int(i - start) + 1, sources[i]);
    while (q.step()) out.emplace(q.int64(0), q.int64(1));
  }
  return out;
}

void Database::setLinkTarget(const LinkBinding& binding, std::optional<qint64> target) {
  requireWriteTxn();
  const auto& link = state(binding.collection).links[size_t(binding.link)];
  if (link.backlink) throw DatabaseError(QStringLiteral("A backlink cannot be written"));
  if (target) {
    // Foreign keys are off, so SQLite itself would accept a target that does not exist.
    Statement q(*this, "SELECT 1 FROM " + state(link.target).table + " WHERE id = ?");
    q.bind(1, *target);
    if (!q.step())
      throw DatabaseError(QStringLiteral("The link target %1 is not stored").arg(*target));
  }
  {
    // The old rows go first, so the new target replaces them. With no target, the link is simply
    // cleared.
    Statement del(*this, "DELETE FROM " + link.table + " WHERE src = ?");
    del.bind(1, binding.sourceId);
    del.run();
  }
  if (target) {
    Statement ins(*this, "INSERT INTO " + link.table + "(src, dst) VALUES(?, ?)");
    ins.bind(1, binding.sourceId);
    ins.bind(2, *target);
    ins.run();
  }
  touch(link.owner);
}

std::vector<qint64> Database::backlinkSources(const LinkBinding& binding) {
  checkUsable();
  const auto& link = state(binding.collection).links[size_t(binding.link)];
  // For a backlink, sourceId is the record that holds the backlink, so it is matched against dst
  // and not src.
  Statement q(*this, "SELECT src FROM " + link.table + " WHERE dst = ? ORDER BY src");
  q.bind(1, binding.sourceId);
  std::vector<qint64> out;
  while (q.step()) out.push_back(q.int64(0));
  return out;
}

// --- transactions and watchers -------------------------------------------------------------

void Database::beginWrite() {
  checkUsable();
  if (txn_ == Txn::Write) {
    throw TransactionError(
        QStringLiteral("A write transaction is already open; write transactions cannot be nested"));
  }
  if (txn_ == Txn::Read) {
    throw TransactionError(
        QStringLiteral("A write transaction cannot be started inside a read transaction"));
  }
  // Takes the write lock now, so another writer is met here and not at the first put. If this
  // throws, txn_ is still None and nothing has to be undone.
  execCached("BEGIN IMMEDIATE");
  txn_ = Txn::Write;
  touched_.clear();
}

void Database::commitWrite() {
  // If the commit throws, txn_ stays Write and rollback() can still end the transaction.
  execCached("COMMIT");
  txn_ = Txn::None;
  auto touched = std::move(touched_);
  touched_.clear();
  notifyWatchers(touched);
}

void Database::rollback() {
  if (txn_ != Txn::Write || !sqlite_) return;
  txn_ = Txn::None;
  // Forgotten without a signal, since the writes they stand for are undone.
  touched_.clear();
  // SQLite may already have rolled back on its own (a full disk); that is no second error.
  sqlite3_exec(sqlite_, "ROLLBACK", nullptr, nullptr, nullptr);
}

std::unique_ptr<CollectionWatcher> Database::watchCollection(int collection, bool fireImmediately) {
  checkUsable();
  auto watcher = std::make_unique<CollectionWatcher>();
  auto& list = watchers_[size_t(collection)];
  // The caller owns its watcher, and a destroyed one leaves a null pointer here. Those are swept
  // out when the next watcher is added.
  std::erase_if(list, [](const auto& w) { return w.isNull(); });
  list.push_back(QPointer<CollectionWatcher>(watcher.get()));
  if (fireImmediately) {
    CollectionWatcher* w = watcher.get();
    // Queued, so the caller can connect to changed() first. The watcher is also the context
    // object, so the call is dropped if the watcher goes away before it runs.
    QMetaObject::invokeMethod(
        w, [w] { Q_EMIT w->changed(); }, Qt::QueuedConnection);
  }
  return watcher;
}

void Database::notifyWatchers(const std::set<int>& touched) {
  for (int collection : touched) {
    for (const auto& pointer : watchers_[size_t(collection)]) {
      CollectionWatcher* w = pointer.data();
      if (!w) continue;
      // Handlers run from the event loop and never inside the commit. Two commits before the loop
      // runs give two signals.
      QMetaObject::invokeMethod(
          w, [w] { Q_EMIT w->changed(); }, Qt::QueuedConnection);
    }
  }
}

// The handle is resumed later by pump() or close(), never from within this call.
void Database::enqueueTurn(std::coroutine_handle<> handle) {
  turns_.push_back(handle);
  schedulePump();
}

void Database::schedulePump() {
  // At most one pump call is pending, however many turns are waiting.
  if (pumpScheduled_) return;
  pumpScheduled_ = true;
  QMetaObject::invokeMethod(
      pumpContext_.get(),
      [weak = weak_from_this()] {
        // A queued call does not keep the database alive, but self does so while pump() runs.
        if (auto self = weak.lock()) self->pump();
      },
      Qt::QueuedConnection);
}

void Database::pump() {
  // Cleared first, so that schedulePump() below can queue the next call.
  pumpScheduled_ = false;
  if (turns_.empty()) return;
  if (txn_ != Txn::None) {
    // A transaction is open further up this thread's stack (a nested event loop): later.
    pumpScheduled_ = true;
    // Tries again after 1 ms. The flag stays set meanwhile, so new turns do not queue a second
    // pump.
    QTimer::singleShot(1, pumpContext_.get(), [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->pump();
    });
    return;
  }
  auto handle = turns_.front();
  turns_.pop_front();
  // Turns go first in, first out. The next one is scheduled before this one is resumed, because
  // the coroutine runs at once and may close the database. Nothing here is used after the resume.
  if (!turns_.empty()) schedulePump();
  handle.resume();
}

// --- copies ----------------------------------------------------------------------------------

void Database::copyToFile(const QString& path) {
  checkUsable();
  if (txn_ == Txn::Write) {
    throw TransactionError(QStringLiteral("A copy cannot be made inside a write transaction"));
  }
  if (QFileInfo::exists(path)) {
    throw DatabaseError(QStringLiteral("Cannot copy the database: %1 already exists").arg(path));
  }
  sqlite3* dest = nullptr;
  const QByteArray file = QFile::encodeName(path);
  int rc =
      sqlite3_open_v2(file.constData(), &dest,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  QString detail;
  if (rc == SQLITE_OK) {
    sqlite3_backup* backup = sqlite3_backup_init(dest, "main", sqlite_, "main");
    if (!backup) {
      // A failed init leaves its error on the destination connection, not on the source.
      rc = sqlite3_errcode(dest);
    } else {
      // -1 copies all pages in a single step. Any result other than SQLITE_DONE is kept as the
      // error.
      rc = sqlite3_backup_step(backup, -1);
      sqlite3_backup_finish(backup);
      if (rc == SQLITE_DONE) rc = sqlite3_errcode(dest);
    }
  }
  if (rc != SQLITE_OK && rc != SQLITE_DONE) {
    // Read before the connection closes, since the message belongs to it. An empty detail stands
    // for success below.
    detail = dest ? QString::fromUtf8(sqlite3_errmsg(dest)) : QString::fromUtf8(sqlite3_errstr(rc));
  }
  // Closed also after a failed open, and before the file is removed, since some systems refuse to
  // remove an open file.
  sqlite3_close_v2(dest);
  if (!detail.isEmpty()) {
    // Only the file this call created goes away.
    QFile::remove(path);
    throw DatabaseError(QStringLiteral("Cannot copy the database to %1: %2").arg(path, detail));
  }
}

}  // namespace corvane::app::db::store
