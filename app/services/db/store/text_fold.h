#pragma once

#include <QString>
#include <QtGlobal>

namespace corvane::app::db::store {

// Full Unicode case folding ("Straße" and "STRASSE" fold alike), used by case-insensitive
// indexes and queries.
QString foldCase(const QString& text);

// A stable 64-bit hash of the text's UTF-8 bytes; it is stored, so it never changes between runs.
qint64 stableHash(const QByteArray& utf8);

}  // namespace corvane::app::db::store
