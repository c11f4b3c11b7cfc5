#pragma once

#include <QString>
#include <QVariantMap>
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

}  // namespace corvane::app
