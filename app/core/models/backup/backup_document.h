#pragma once

#include <QString>
#include <QStringList>

#include "app/core/models/backup/backup_json.h"

namespace corvane::app::backup {

// One validated backup, playlist or track document: the root object (immutable all the way
// down, members in the order they were read or built) and the warnings the reader wants the
// user to see before an import. Every document in the app has passed fromMap's rules.
class BackupDocument {
 public:
  static constexpr qsizetype maxTextBytes = 33554432;  // 32 MiB of UTF-8
  static constexpr qsizetype maxDepth = 16;
  static constexpr qsizetype maxStringLength = 1048576;  // UTF-16 code units
  static constexpr qsizetype maxRecords = 100000;
  static constexpr qsizetype maxObjectFields = 1000;

  // Size limit, byte-order mark, JSON parsing (a syntax error fails with the parser's message
  // as a BackupFormatError), then fromMap.
  static BackupDocument decode(const QString& text);
  // Validates a parsed value (a root in an older layout is converted first); the first broken
  // rule throws a BackupFormatError with its message.
  static BackupDocument fromMap(const JsonValue& value);

  const JsonValue& data() const { return data_; }
  const QStringList& warnings() const { return warnings_; }

  // The records of a section ("tracks", "playlists", "history", "searchHistory", "settings");
  // empty when the section is absent.
  const JsonValue::Array& rows(const QString& section) const { return data_[section].items(); }
  bool has(const QString& key) const { return data_.has(key); }
  QString kind() const { return data_[QStringLiteral("kind")].toString(); }
  qsizetype trackCount() const { return rows(QStringLiteral("tracks")).size(); }
  qsizetype playlistCount() const { return rows(QStringLiteral("playlists")).size(); }
  bool allowsReplacement() const {
    return data_[QStringLiteral("sourceFormat")].toString() != QLatin1String("legacy");
  }
  // Compact JSON text of the root.
  QString toJson() const { return data_.toJson(); }

 private:
  BackupDocument(JsonValue data, QStringList warnings)
      : data_(std::move(data)), warnings_(std::move(warnings)) {}

  JsonValue data_;
  QStringList warnings_;
};

}  // namespace corvane::app::backup
