/*
 * Builds backup documents as JSON text, and reads, writes and decodes them for the backup tests.
 * The builders nest: track and playlist return fragments that backupText joins into a whole
 * document, which doc then decodes or writeBytes puts on disk. To compare a decoding error as
 * text, wrap the call in failure.
 */
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>

#include "app/core/log/named_log.h"
#include "app/core/models/backup/backup_document.h"
#include "app/core/models/backup/backup_errors.h"
#include "app/services/db/global_db.h"
#include "tests/app/db/db_test_support.h"
#include "tests/app_support/app_test_support.h"

namespace corvane::app::backup {
// GoogleTest finds this printer by argument-dependent lookup, so it has to sit in the namespace of
// JsonValue, not in testing.
inline void PrintTo(const JsonValue& value, std::ostream* os) { *os << value.toJson().toStdString(); }
}  // namespace corvane::app::backup

namespace corvane::app::backup::testing {

using db::testing::await;
using app::testing::app;
using app::testing::waitUntil;

inline JsonValue json(const QString& text) { return parseJson(text); }
inline BackupDocument doc(const QString& text) { return BackupDocument::decode(text); }

// The message of the backup error `fn` throws, or "(no error)".
inline QString failure(const std::function<void()>& fn) {
  try {
    fn();
  } catch (...) {
    return log::describeError(std::current_exception());
  }
  return QStringLiteral("(no error)");
}

inline void writeBytes(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  // A failed open ends this function but not the calling test, since ASSERT returns just from the
  // function it is in.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

inline QByteArray readBytes(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

// A track record of the current format.
inline QString track(const QString& id, const QString& title = QStringLiteral("Song")) {
  // Both values go in through one arg call, so a "%2" inside the id is not replaced again. Neither
  // value is JSON-escaped.
  return QStringLiteral(R"({"mediaId":"%1","title":"%2"})").arg(id, title);
}

inline QString playlist(const QString& name, const QStringList& entries,
                        const QString& type = QStringLiteral("userPlaylist")) {
  QStringList quoted;
  for (const auto& e : entries) quoted << u'"' + e + u'"';
  return QStringLiteral(R"({"name":"%1","type":"%2","entries":[%3]})")
      .arg(name, type, quoted.join(u','));
}

// A "backup" document with the given tracks, playlists and extra root members.
inline QString backupText(const QStringList& tracks, const QStringList& playlists,
                          const QString& extra = {}) {
  // The comma is added just when extra has text. The text is spliced in raw, so a test can even
  // pass an unfinished member.
  return QStringLiteral(R"({"format":"corvane","schemaVersion":1,"kind":"backup","tracks":[%1],"playlists":[%2]%3})")
      .arg(tracks.join(u','), playlists.join(u','), extra.isEmpty() ? QString() : u',' + extra);
}

}  // namespace corvane::app::backup::testing
