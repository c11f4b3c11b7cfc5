#pragma once

#include <QtGlobal>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "app/services/db/store/record_codec.h"
#include "app/services/db/store/record_io.h"

namespace corvane::app::db::store {

class LinkBase;
class CollectionHandle;

// The id a new record carries until the database assigns the next free one.
inline constexpr qint64 kAutoIncrement = INT64_MIN;

enum class IndexType { Hash, Value };

struct IndexPropertySchema {
  std::string name;
  IndexType type = IndexType::Value;
  bool caseSensitive = true;
};

// A hash index serves equality; a value index serves equality, ranges and order. A unique index
// admits one record per value; with `replace` a write of a taken value first deletes the record
// that held it, without it the write fails with UniqueConstraintError.
struct IndexSchema {
  qint64 id = 0;
  std::string name;
  std::vector<IndexPropertySchema> properties;
  bool unique = false;
  bool replace = false;
};

// A link joins records of two collections. A backlink stores nothing: it is the reverse view of
// the target collection's link named `backlinkOf`.
struct LinkSchema {
  qint64 id = 0;
  std::string name;
  std::string target;
  bool single = true;
  std::string backlinkOf;
  bool isBacklink() const { return !backlinkOf.empty(); }
};

struct PropertySchema {
  std::string name;
  PropertyType type;
  std::string target;                    // embedded type of Object and ObjectList properties
  std::vector<std::string> enumMembers;  // member names of a stored enumeration, by index
};

using DeserializePropFn = PropValue (*)(const RecordReader&, int propNo, uint32_t pos,
                                        const OffsetMap&);

struct EmbeddedSchema {
  std::string name;
  qint64 id = 0;
  std::vector<PropertySchema> properties;
  DeserializePropFn deserializeProp = nullptr;
};

// What the engine needs of a collection apart from its record type.
struct CollectionSchemaBase {
  std::string name;
  qint64 id = 0;
  std::string idName = "id";
  std::vector<PropertySchema> properties;
  std::vector<IndexSchema> indexes;
  std::vector<LinkSchema> links;
  std::vector<EmbeddedSchema> embeddedSchemas;
  DeserializePropFn deserializeProp = nullptr;
  std::type_index type = typeid(void);

  virtual ~CollectionSchemaBase() = default;
};

template <class T>
struct CollectionSchema : CollectionSchemaBase {
  qsizetype (*estimateSize)(const T&, const OffsetTable&, const OffsetMap&) = nullptr;
  void (*serialize)(const T&, RecordWriter&, const OffsetTable&, const OffsetMap&) = nullptr;
  T (*deserialize)(qint64 id, const RecordReader&, const OffsetTable&, const OffsetMap&) = nullptr;
  qint64 (*getId)(const T&) = nullptr;
  std::vector<LinkBase*> (*getLinks)(T&) = nullptr;
  // Sets the record's id and binds its links to the collection it was read from or written to.
  void (*attach)(const CollectionHandle&, qint64 id, T&) = nullptr;
};

using SchemaList = std::vector<std::shared_ptr<const CollectionSchemaBase>>;

template <StoredRecord T>
std::vector<PropertySchema> propertySchemas() {
  std::vector<PropertySchema> out;
  for (const auto& p : propertyInfos<T>()) {
    out.push_back({std::string(p.name), p.type, std::string(p.target),
                   std::vector<std::string>(p.enumMembers.begin(), p.enumMembers.end())});
  }
  return out;
}

}  // namespace corvane::app::db::store
