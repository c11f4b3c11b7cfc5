#pragma once

#include <QString>
#include <QtGlobal>
#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/core/utils/date_time.h"

// The row encoding of stored records. A record is one byte string: a 16-bit little-endian static
// size S, a static part (bytes 2..S-1) holding one fixed-size slot per property, and a dynamic
// part after it holding texts, embedded objects and lists, each reached through a 24-bit
// position in its slot. Embedded objects are records of their own inside the block.
namespace corvane::app::db::store {

// Element i is the byte position of property i in the static part; the last element is S.
using OffsetTable = std::vector<uint32_t>;

// The offset tables of the embedded types, looked up by type name.
class OffsetMap {
 public:
  void set(std::string name, OffsetTable table);
  // Throws DatabaseError for a type the database was not opened with.
  const OffsetTable& at(std::string_view name) const;

 private:
  std::vector<std::pair<std::string, OffsetTable>> tables_;
};

inline constexpr qint64 kNullLong = INT64_MIN;
inline constexpr uint32_t kMaxU24 = 0xFFFFFF;

// One property read on its own: empty, a boolean, an integer (longs, times in microseconds,
// enumeration indexes), a text, or an embedded object or list (as the record type, in std::any).
using PropValue = std::variant<std::monostate, bool, qint64, QString, std::any>;

// Writes one record (or one embedded object) at `base` of a shared buffer.
class RecordWriter {
 public:
  // Writes the header and zero-fills the static part; the cursor starts at `staticSize`.
  RecordWriter(std::vector<uint8_t>& buffer, size_t base, uint32_t staticSize);

  void writeBool(uint32_t pos, bool value);
  void writeByte(uint32_t pos, uint8_t value);
  void writeLong(uint32_t pos, std::optional<qint64> value);
  void writeDateTime(uint32_t pos, std::optional<DateTime> value);
  void writeText(uint32_t pos, const QString* value);

  // Writes an embedded object in place: `body` serializes it into the nested writer it is given.
  template <class Body>
  void writeObject(uint32_t pos, uint32_t nestedStaticSize, Body&& body) {
    RecordWriter nested(buffer_, base_ + cursor_ + 3, nestedStaticSize);
    body(nested);
    const uint32_t length = nested.length();
    putU24(cursor_, length);
    putU24(pos, cursor_);
    advance(length + 3);
  }

  // Writes a list of embedded objects: `body(i, nested)` serializes element i.
  template <class Body>
  void writeList(uint32_t pos, size_t count, uint32_t elementStaticSize, Body&& body) {
    const uint32_t block = cursor_;
    putU24(pos, block);
    reserve(3 + 3 * count);
    putU24(block, checkedU24(count));
    advance(3);
    const uint32_t entries = cursor_;
    advance(3 * count);
    for (size_t i = 0; i < count; ++i) {
      RecordWriter nested(buffer_, base_ + cursor_, elementStaticSize);
      body(i, nested);
      const uint32_t length = nested.length();
      putU24(entries + 3 * static_cast<uint32_t>(i), checkedU24(uint64_t(length) + 1));
      advance(length);
    }
  }

  // The record's length so far: the final cursor.
  uint32_t length() const { return cursor_; }

 private:
  void reserve(size_t extra);
  void advance(uint64_t by);
  void putU24(uint32_t at, uint32_t value);
  static uint32_t checkedU24(uint64_t value);

  std::vector<uint8_t>& buffer_;
  size_t base_;
  uint32_t cursor_;
};

// Reads one record (or one embedded object) from bytes it does not own. Every position is checked
// against the bytes, so a damaged record fails with RecordFormatError instead of reading past it.
class RecordReader {
 public:
  RecordReader(const uint8_t* data, size_t size);

  size_t size() const { return size_; }
  const uint8_t* data() const { return data_; }

  // A property at or after S was added after the record was written: it reads as empty.
  bool has(uint32_t pos) const { return pos < staticSize_; }

  bool readBool(uint32_t pos) const;
  // Empty when the property did not exist yet.
  std::optional<uint8_t> readByte(uint32_t pos) const;
  std::optional<qint64> readLong(uint32_t pos) const;
  std::optional<DateTime> readDateTime(uint32_t pos) const;
  // Throws RecordFormatError for bytes that are not strict UTF-8.
  std::optional<QString> readText(uint32_t pos) const;
  std::optional<RecordReader> readObject(uint32_t pos) const;
  // Each element is empty where its entry is 0.
  std::optional<std::vector<std::optional<RecordReader>>> readList(uint32_t pos) const;

 private:
  uint32_t u24(size_t at) const;
  void need(size_t at, size_t width) const;

  const uint8_t* data_;
  size_t size_;
  uint32_t staticSize_;
};

// Strict UTF-8 decoding; a byte sequence that is not UTF-8 throws RecordFormatError.
QString decodeUtf8Strict(const char* bytes, qsizetype length);

}  // namespace corvane::app::db::store
