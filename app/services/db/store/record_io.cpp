/*
 * Writes and reads the binary record layout. A record starts with its static size as two
 * little-endian bytes, then come fixed slots; texts, objects and lists sit in blocks behind them,
 * each led by a three-byte count, and their slot holds the block's position from the record's own
 * start. RecordWriter appends blocks at cursor_. RecordReader checks block ranges against the size
 * and points into the caller's bytes, which must outlive it. Damaged data raises
 * RecordFormatError, and a record too large for three-byte positions raises DatabaseError.
 */
#include "app/services/db/store/record_io.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <cstring>

#include "app/services/db/store/store_error.h"

namespace corvane::app::db::store {

void OffsetMap::set(std::string name, OffsetTable table) {
  for (auto& [n, t] : tables_) {
    if (n == name) {
      t = std::move(table);
      return;
    }
  }
  tables_.emplace_back(std::move(name), std::move(table));
}

const OffsetTable& OffsetMap::at(std::string_view name) const {
  for (const auto& [n, t] : tables_) {
    if (n == name) return t;
  }
  throw DatabaseError(QStringLiteral("No layout for embedded type %1")
                          .arg(QString::fromUtf8(name.data(), qsizetype(name.size()))));
}

RecordWriter::RecordWriter(std::vector<uint8_t>& buffer, size_t base, uint32_t staticSize)
    : buffer_(buffer), base_(base), cursor_(staticSize) {
  if (staticSize < 2 || staticSize > 0xFFFF) {
    throw DatabaseError(QStringLiteral("Static part of %1 bytes is out of range").arg(staticSize));
  }
  if (base_ > kMaxU24) throw DatabaseError(QStringLiteral("Record is too large"));
  reserve(0);
  // The buffer may hold earlier bytes here, and a slot that is never written has to read as 0, the
  // sign for absent.
  std::memset(buffer_.data() + base_, 0, staticSize);
  buffer_[base_] = static_cast<uint8_t>(staticSize & 0xFF);
  buffer_[base_ + 1] = static_cast<uint8_t>(staticSize >> 8);
}

// May move the buffer, so raw pointers into it have to be taken after this call. Doubling keeps
// repeated appends cheap.
void RecordWriter::reserve(size_t extra) {
  const size_t needed = base_ + cursor_ + extra;
  if (buffer_.size() < needed) buffer_.resize(std::max(needed, buffer_.size() * 2));
}

void RecordWriter::advance(uint64_t by) {
  const uint64_t next = uint64_t(cursor_) + by;
  // The limit covers base_ too, so a nested record counts against the size of the whole buffer.
  if (base_ + next > kMaxU24) throw DatabaseError(QStringLiteral("Record is too large"));
  cursor_ = static_cast<uint32_t>(next);
  reserve(0);
}

uint32_t RecordWriter::checkedU24(uint64_t value) {
  if (value > kMaxU24) throw DatabaseError(QStringLiteral("Record is too large"));
  return static_cast<uint32_t>(value);
}

void RecordWriter::putU24(uint32_t at, uint32_t value) {
  uint8_t* p = buffer_.data() + base_ + at;
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value >> 16);
}

// 0 stays free for a slot never written; readBool takes only 2 as true.
void RecordWriter::writeBool(uint32_t pos, bool value) { buffer_[base_ + pos] = value ? 2 : 1; }

void RecordWriter::writeByte(uint32_t pos, uint8_t value) { buffer_[base_ + pos] = value; }

void RecordWriter::writeLong(uint32_t pos, std::optional<qint64> value) {
  const auto v = static_cast<uint64_t>(value.value_or(kNullLong));
  uint8_t* p = buffer_.data() + base_ + pos;
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void RecordWriter::writeDateTime(uint32_t pos, std::optional<DateTime> value) {
  writeLong(pos, value ? std::optional<qint64>(value->microsecondsSinceEpoch()) : std::nullopt);
}

void RecordWriter::writeText(uint32_t pos, const QString* value) {
  if (!value) return;  // the slot stays 0: absent
  // Encoded straight into the buffer; a UTF-16 code unit never needs more than 3 bytes.
  reserve(3 + size_t(value->size()) * 3);
  QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
  char* start = reinterpret_cast<char*>(buffer_.data() + base_ + cursor_ + 3);
  char* end = encoder.appendToBuffer(start, *value);
  const auto length = checkedU24(uint64_t(end - start));
  putU24(cursor_, length);
  // The slot takes cursor_ before advance moves it. With a static part of 5 bytes and the text hi
  // at slot 2, the block at 5 holds length 2 and the two letters, the slot holds 5 and cursor_
  // becomes 10. An empty text still gets a block, which sets it apart from null.
  putU24(pos, cursor_);
  advance(uint64_t(length) + 3);
}

RecordReader::RecordReader(const uint8_t* data, size_t size) : data_(data), size_(size) {
  if (size < 2) throw RecordFormatError(QStringLiteral("Stored record is truncated"));
  staticSize_ = uint32_t(data[0]) | (uint32_t(data[1]) << 8);
  // The size counts its own two bytes, so a smaller value cannot come from RecordWriter.
  if (staticSize_ < 2 || staticSize_ > size) {
    throw RecordFormatError(QStringLiteral("Stored record is damaged"));
  }
}

void RecordReader::need(size_t at, size_t width) const {
  // The second test catches a sum that wraps round size_t and would look small.
  if (at + width > size_ || at + width < at) {
    throw RecordFormatError(QStringLiteral("Stored record is damaged"));
  }
}

// Lowest byte first: the bytes 2C 01 00 read as 300.
uint32_t RecordReader::u24(size_t at) const {
  need(at, 3);
  return uint32_t(data_[at]) | (uint32_t(data_[at + 1]) << 8) | (uint32_t(data_[at + 2]) << 16);
}

bool RecordReader::readBool(uint32_t pos) const { return has(pos) && data_[pos] == 2; }

std::optional<uint8_t> RecordReader::readByte(uint32_t pos) const {
  if (!has(pos)) return std::nullopt;
  return data_[pos];
}

std::optional<qint64> RecordReader::readLong(uint32_t pos) const {
  if (!has(pos)) return std::nullopt;
  need(pos, 8);
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= uint64_t(data_[pos + i]) << (8 * i);
  const auto value = static_cast<qint64>(v);
  if (value == kNullLong) return std::nullopt;
  return value;
}

std::optional<DateTime> RecordReader::readDateTime(uint32_t pos) const {
  auto us = readLong(pos);
  if (!us) return std::nullopt;
  return DateTime::fromMicrosecondsSinceEpoch(*us);
}

std::optional<QString> RecordReader::readText(uint32_t pos) const {
  if (!has(pos)) return std::nullopt;
  const uint32_t block = u24(pos);
  if (block == 0) return std::nullopt;
  const uint32_t length = u24(block);
  need(size_t(block) + 3, length);
  return decodeUtf8Strict(reinterpret_cast<const char*>(data_ + block + 3), length);
}

std::optional<RecordReader> RecordReader::readObject(uint32_t pos) const {
  if (!has(pos)) return std::nullopt;
  const uint32_t block = u24(pos);
  if (block == 0) return std::nullopt;
  const uint32_t length = u24(block);
  need(size_t(block) + 3, length);
  // The nested reader sees just its own block, so positions inside it start again at 0.
  return RecordReader(data_ + block + 3, length);
}

std::optional<std::vector<std::optional<RecordReader>>> RecordReader::readList(uint32_t pos) const {
  if (!has(pos)) return std::nullopt;
  const uint32_t block = u24(pos);
  if (block == 0) return std::nullopt;
  const uint32_t count = u24(block);
  // Checked before reserve, so a damaged count cannot ask for more entries than the data could
  // hold.
  need(size_t(block) + 3, size_t(count) * 3);
  std::vector<std::optional<RecordReader>> out;
  out.reserve(count);
  size_t at = size_t(block) + 3 + size_t(count) * 3;
  for (uint32_t i = 0; i < count; ++i) {
    // An entry is the item's size plus one, leaving 0 for a null item. Items follow the entries
    // back to back: with entries 5 and 0, the first takes 4 bytes and the second none.
    const uint32_t entry = u24(size_t(block) + 3 + size_t(i) * 3);
    if (entry == 0) {
      out.emplace_back(std::nullopt);
      continue;
    }
    need(at, entry - 1);
    out.emplace_back(RecordReader(data_ + at, entry - 1));
    at += entry - 1;
  }
  return out;
}

QString decodeUtf8Strict(const char* bytes, qsizetype length) {
  // A leading byte-order mark is part of the text, not a marker to drop.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless |
                                                   QStringConverter::Flag::ConvertInitialBom);
  // decode does its work only on conversion to QString, so the type must be spelled out: hasError
  // is meaningful only afterwards.
  QString text = decoder.decode(QByteArrayView(bytes, length));
  if (decoder.hasError()) {
    throw RecordFormatError(QStringLiteral("Stored text is not valid UTF-8"));
  }
  return text;
}

}  // namespace corvane::app::db::store
