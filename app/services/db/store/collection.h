/*
 * Turns records of type T into bytes on the way into a collection and back into objects on the way
 * out, while Database runs the SQL. A put sizes the record, serializes it into the database's
 * shared scratch buffer, hands the bytes to putRecord and then attaches the record to its id.
 * Typed reads all go through detail::readRecord, which attaches in the same way. That attachment
 * is what lets a link or backlink find its rows, so links work only on records that were stored or
 * read first.
 */
#pragma once

#include <QList>
#include <memory>
#include <optional>

#include "app/services/db/store/database.h"
#include "app/services/db/store/query.h"

namespace corvane::app::db::store {

// A typed view of one collection of an open database. Cheap to copy; writes need an open write
// transaction of that database.
template <class T, class Q = BasicQuery<T>>
class Collection {
 public:
  Collection(std::shared_ptr<Database> db, int collection)
      : db_(std::move(db)), collection_(collection) {}

  // Stores the record (a new one gets the next free id) and sets its id; answers the id.
  qint64 put(T& record);
  // Stores in list order. If one put throws, the earlier ones stay written until the surrounding
  // transaction is rolled back.
  QList<qint64> putAll(QList<T>& records) {
    QList<qint64> ids;
    for (auto& r : records) ids.push_back(put(r));
    return ids;
  }
  std::optional<T> get(qint64 id) const;
  // The records of those ids that exist, by id.
  std::unordered_map<qint64, T> getAll(const std::vector<qint64>& ids) const;
  bool deleteId(qint64 id) { return db_->deleteRecord(collection_, id); }
  // Counts only records that were there: ids {3, 3, 9} with only 3 stored give 1, because the
  // second 3 finds nothing.
  qint64 deleteAll(const QList<qint64>& ids) {
    qint64 n = 0;
    for (qint64 id : ids) n += db_->deleteRecord(collection_, id) ? 1 : 0;
    return n;
  }
  qint64 clear() { return db_->clearCollection(collection_); }
  qint64 count() const { return db_->countRecords(collection_, {}); }

  Q filter() const { return Q(db_, collection_); }
  Q where() const { return Q(db_, collection_); }

  // changed() after every commit that touched this collection; with `fireImmediately` also once
  // as soon as the event loop runs.
  std::unique_ptr<CollectionWatcher> watchLazy(bool fireImmediately = false) const {
    return db_->watchCollection(collection_, fireImmediately);
  }

  const std::shared_ptr<Database>& database() const { return db_; }
  int index() const { return collection_; }

 private:
  // The cast is unchecked. It holds because collection() looks the index up by typeid(T), so a
  // Collection built by hand must pass that same index.
  const CollectionSchema<T>& schema() const {
    return static_cast<const CollectionSchema<T>&>(*db_->state(collection_).schema);
  }

  std::shared_ptr<Database> db_;
  int collection_;
};

namespace detail {

template <class T>
T readRecord(Database& db, int collection, qint64 id, const RecordReader& reader) {
  auto& st = db.state(collection);
  const auto& schema = static_cast<const CollectionSchema<T>&>(*st.schema);
  T record = schema.deserialize(id, reader, st.offsets, db.embeddedOffsets());
  // The handle refers to the database weakly, so a record kept by a caller does not keep the
  // database open.
  schema.attach(CollectionHandle(db.weak_from_this(), collection), id, record);
  return record;
}

}  // namespace detail

template <class T, class Q>
qint64 Collection<T, Q>::put(T& record) {
  db_->requireWriteTxn();
  const auto& st = db_->state(collection_);
  const auto& s = schema();
  auto& buffer = db_->scratch();
  const auto& embedded = db_->embeddedOffsets();
  const auto estimate = s.estimateSize(record, st.offsets, embedded);
  // The shared buffer only grows here and may be longer than the record, which is why
  // writer.length() is passed on below.
  if (buffer.size() < size_t(estimate)) buffer.resize(size_t(estimate));
  RecordWriter writer(buffer, 0, st.offsets.back());
  s.serialize(record, writer, st.offsets, embedded);
  const qint64 id = db_->putRecord(collection_, s.getId(record), buffer.data(), writer.length());
  // Attached only after the row is stored, so a put that throws does not attach the record.
  s.attach(CollectionHandle(db_, collection_), id, record);
  return id;
}

template <class T, class Q>
std::optional<T> Collection<T, Q>::get(qint64 id) const {
  std::optional<T> out;
  db_->readRecord(collection_, id, [&](const RecordReader& reader) {
    out = detail::readRecord<T>(*db_, collection_, id, reader);
  });
  return out;
}

template <class T, class Q>
std::unordered_map<qint64, T> Collection<T, Q>::getAll(const std::vector<qint64>& ids) const {
  std::unordered_map<qint64, T> out;
  db_->readTxnSync([&] {
    for (qint64 id : ids) {
      // A repeated id is read once: {5, 5, 8} costs two look-ups.
      if (out.count(id)) continue;
      if (auto record = get(id)) out.emplace(id, std::move(*record));
    }
  });
  return out;
}

template <class T, class Self>
QList<T> QueryBase<T, Self>::findAll() {
  QList<T> out;
  Database& db = *db_;
  const int collection = collection_;
  db.selectRecords(collection, selection_, [&](qint64 id, const RecordReader& reader) {
    // The reader's bytes are only there during this callback, so the record is built at once.
    out.push_back(detail::readRecord<T>(db, collection, id, reader));
  });
  return out;
}

template <class T, class Q>
Collection<T, Q> Database::collection() {
  checkUsable();
  return Collection<T, Q>(shared_from_this(), collectionIndex(typeid(T)));
}

template <class T>
void Link<T>::load() {
  auto db = database();
  auto target = db->linkTarget(binding_);
  value_.reset();
  if (target) {
    // An unset link and a target whose record is gone both end as a null value that counts as
    // loaded.
    auto record = db->template collection<T>().get(*target);
    if (record) value_ = std::make_shared<T>(std::move(*record));
  }
  loaded_ = true;
}

template <class T>
void Link<T>::loadAll(const std::vector<Link<T>*>& links) {
  if (links.empty()) return;
  auto db = links.front()->database();
  std::vector<qint64> sources;
  for (auto* link : links) sources.push_back(link->binding_.sourceId);
  // The links and their targets from one view of the data.
  std::unordered_map<qint64, qint64> targets;
  std::unordered_map<qint64, T> records;
  db->readTxnSync([&] {
    // Collection and link index come from the first link alone, so the whole list must be the same
    // link on records of one collection in one database.
    targets =
        db->linkTargets(links.front()->binding_.collection, links.front()->binding_.link, sources);
    std::vector<qint64> wanted;
    for (const auto& [source, target] : targets) wanted.push_back(target);
    records = db->template collection<T>().getAll(wanted);
  });
  // Each record is shared by the links that point at it.
  std::unordered_map<qint64, std::shared_ptr<T>> shared;
  for (auto* link : links) {
    link->value_.reset();
    auto t = targets.find(link->binding_.sourceId);
    if (t != targets.end()) {
      auto r = records.find(t->second);
      if (r != records.end()) {
        auto& value = shared[t->second];
        // Moved out of the map on first use only: if sources 1 and 2 both point at 7, the second
        // finds the shared object.
        if (!value) value = std::make_shared<T>(std::move(r->second));
        link->value_ = value;
      }
    }
    link->loaded_ = true;
  }
}

template <class T>
void Link<T>::save() {
  auto db = database();
  // Stays empty for a null value, and setLinkTarget then just removes the stored link.
  std::optional<qint64> target;
  if (value_) {
    const auto& st = db->state(db->collectionIndex(typeid(T)));
    const auto& schema = static_cast<const CollectionSchema<T>&>(*st.schema);
    const qint64 id = schema.getId(*value_);
    if (id == kAutoIncrement) {
      throw DatabaseError(QStringLiteral("A link target must be stored before the link is saved"));
    }
    target = id;
  }
  db->setLinkTarget(binding_, target);
}

template <class T>
void Backlink<T>::load() {
  auto db = database();
  auto collection = db->template collection<T>();
  values_.clear();
  db->readTxnSync([&] {
    // Sources come in id order, and so do the values.
    for (qint64 id : db->backlinkSources(binding_)) {
      if (auto record = collection.get(id)) values_.push_back(std::move(*record));
    }
  });
  loaded_ = true;
}

template <class T>
qint64 Backlink<T>::count() const {
  // Counts rows of the link table afresh, whether or not load() has run.
  return qint64(database()->backlinkSources(binding_).size());
}

}  // namespace corvane::app::db::store
