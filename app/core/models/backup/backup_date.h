#pragma once

#include <QString>
#include <optional>

#include "app/core/utils/date_time.h"

namespace corvane::app::backup {

// "2024-03-05T17:04:09.120Z": UTC, milliseconds, microseconds only when they are not zero.
QString formatBackupDate(DateTime time);
// The ISO-8601 forms backups accept: a date (four- to six-digit year, with or without hyphens),
// optionally "T" or a space and a time (hours, optional minutes and seconds with an optional
// fraction), optionally "Z" or a numeric offset; without a zone the time is local.
std::optional<DateTime> parseBackupDate(const QString& text);

}  // namespace corvane::app::backup
