#pragma once

#include <QtGlobal>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace corvane::app::db::store {

class Database;

// Where a record's link lives: its database, the collection the record belongs to, which of the
// collection's links (a backlink names the forward link it mirrors) and the record's id.
struct LinkBinding {
  std::weak_ptr<Database> db;
  int collection = -1;
  int link = -1;
  qint64 sourceId = INT64_MIN;
};

// A collection of an open database as the codecs' attach step sees it.
class CollectionHandle {
 public:
  CollectionHandle(std::weak_ptr<Database> db, int collection)
      : db_(std::move(db)), collection_(collection) {}
  // Throws DatabaseError for a link the collection does not declare.
  LinkBinding linkBinding(std::string_view linkName, qint64 sourceId) const;

 private:
  std::weak_ptr<Database> db_;
  int collection_;
};

class LinkBase {
 public:
  virtual ~LinkBase() = default;
  void attach(LinkBinding binding) { binding_ = std::move(binding); }
  bool isAttached() const { return binding_.link >= 0; }

 protected:
  // Throws DatabaseError when the link is not attached or its database is gone.
  std::shared_ptr<Database> database() const;

  LinkBinding binding_;
};

// A link to at most one record of collection T. A record read back has its links unloaded;
// load() reads the target, save() stores the current target (inside a write transaction).
template <class T>
class Link : public LinkBase {
 public:
  const T* value() const { return value_.get(); }
  bool isLoaded() const { return loaded_; }
  // The target must already be stored (it has its id).
  void set(const T& target) { value_ = std::make_shared<T>(target); }
  void reset() { value_.reset(); }

  void load();
  void save();
  // Loads the links of many records of one collection (the same link of each) with a few
  // queries instead of two per record.
  static void loadAll(const std::vector<Link<T>*>& links);

 private:
  std::shared_ptr<T> value_;
  bool loaded_ = false;
};

// The records of collection T whose link points at this record.
template <class T>
class Backlink : public LinkBase {
 public:
  const std::vector<T>& values() const { return values_; }
  bool isLoaded() const { return loaded_; }
  void load();
  qint64 count() const;

 private:
  std::vector<T> values_;
  bool loaded_ = false;
};

}  // namespace corvane::app::db::store
