#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>
#include <stdexcept>

namespace corvane::app {

// A playlist file that is not an extended M3U file this parser can read.
class M3uFormatError : public std::runtime_error {
 public:
  explicit M3uFormatError(const QString& message)
      : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }

 private:
  QString message_;
};

// An extended M3U text as a map: "_meta" (the export tags found), "playlistName" (null when
// the file names none) and "mediaItems" (one map per track address, with the defaults the import
// expects). Throws M3uFormatError, after logging it, for a file it cannot read.
QVariantMap parseM3UToJson(const QString& text);

// A parsed track's "duration" (seconds, whole or not) in whole milliseconds, or none when it is
// unknown: missing, negative (M3U writes -1 for unknown), not a finite number, or too long for
// a millisecond count.
std::optional<quint64> m3uDurationMs(const QVariant& seconds);

}  // namespace corvane::app
