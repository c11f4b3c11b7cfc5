#include "app/services/m3u_processor.h"

#include <QStringList>
#include <QVariantList>
#include <cmath>
#include <exception>
#include <limits>
#include <utility>

#include "app/core/log/named_log.h"

namespace corvane::app {

namespace {

constexpr const char* kM3uProcessorLog = "m3u_processor";

bool isTrimmable(QChar c) { return c.isSpace() || c == QChar(0xFEFF); }

// White space, a carriage return and a byte-order mark go at both ends.
QString trimLine(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && isTrimmable(text.at(begin))) ++begin;
  while (end > begin && isTrimmable(text.at(end - 1))) --end;
  return text.mid(begin, end - begin);
}

QVariant readDuration(const QString& text, const QString& line) {
  bool ok = false;
  const qlonglong whole = text.toLongLong(&ok);
  if (ok) return whole;
  const double real = text.toDouble(&ok);
  if (ok) return real;
  throw M3uFormatError(QStringLiteral("Invalid duration in #EXTINF line: ") + line);
}

QVariantMap trackFromExtinf(const QString& line, const QString& info) {
  const QStringList parts = info.split(u',');
  if (parts.size() != 2) throw M3uFormatError(QStringLiteral("Invalid #EXTINF line: ") + line);
  const QVariant duration = readDuration(trimLine(parts[0]), line);
  const QString display = trimLine(parts[1]);
  const QStringList pieces = display.split(QStringLiteral(" - "));
  QVariantMap track;
  if (pieces.size() >= 2) {
    track.insert(QStringLiteral("title"), pieces[1]);
    track.insert(QStringLiteral("artist"), pieces[0]);
  } else {
    track.insert(QStringLiteral("title"), display);
    track.insert(QStringLiteral("artist"), QStringLiteral("Unknown Artist"));
  }
  track.insert(QStringLiteral("duration"), duration);
  return track;
}

void addDefaults(QVariantMap& track) {
  const std::pair<const char*, QVariant> defaults[] = {{"album", QStringLiteral("Unknown")},
                                                       {"genre", QStringLiteral("Unknown")},
                                                       {"artURL", QVariant()},
                                                       {"language", QStringLiteral("Unknown")},
                                                       {"mediaID", QVariant()},
                                                       {"source", QVariant()},
                                                       {"isLiked", false},
                                                       {"permaURL", QVariant()},
                                                       {"id", QVariant()}};
  for (const auto& [key, value] : defaults) {
    const QString name = QString::fromLatin1(key);
    if (!track.contains(name)) track.insert(name, value);
  }
}

QVariantMap parse(const QString& text) {
  QStringList lines = text.split(u'\n');
  for (QString& line : lines) line = trimLine(line);
  if (lines.front() != QStringLiteral("#EXTM3U")) {
    throw M3uFormatError(QStringLiteral("Invalid M3U file: Missing #EXTM3U header."));
  }

  // Tags that set a value, in the order they are tried.
  struct Tag {
    QString prefix;
    QString key;
    enum Target { meta, playlistName, track } target;
  };
  const Tag tags[] = {
      {QStringLiteral("#CORVANE-GENERATED_BY:"), QStringLiteral("generated_by"), Tag::meta},
      {QStringLiteral("#CORVANE-VERSION:"), QStringLiteral("version"), Tag::meta},
      {QStringLiteral("#CORVANE-EXPORTEDAT:"), QStringLiteral("exportedAt"), Tag::meta},
      {QStringLiteral("#CORVANE-NOTE:"), QStringLiteral("note"), Tag::meta},
      {QStringLiteral("#PLAYLIST:"), QString(), Tag::playlistName},
      {QStringLiteral("#EXTALB:"), QStringLiteral("album"), Tag::track},
      {QStringLiteral("#EXTART:"), QStringLiteral("artist"), Tag::track},
      {QStringLiteral("#EXTGENRE:"), QStringLiteral("genre"), Tag::track},
      {QStringLiteral("#EXTALBUMARTURL:"), QStringLiteral("artURL"), Tag::track},
  };
  const QString extinf = QStringLiteral("#EXTINF:");

  QVariantMap meta;
  QVariant playlistName;
  QVariantList items;
  QVariantMap current;
  for (const QString& line : std::as_const(lines)) {
    if (line.isEmpty()) continue;
    bool handled = false;
    for (const Tag& tag : tags) {
      if (!line.startsWith(tag.prefix)) continue;
      const QString value = trimLine(line.mid(tag.prefix.size()));
      switch (tag.target) {
        case Tag::meta:
          meta.insert(tag.key, value);
          break;
        case Tag::playlistName:
          playlistName = value;
          break;
        case Tag::track:
          current.insert(tag.key, value);
          break;
      }
      handled = true;
      break;
    }
    if (handled) continue;
    if (line.startsWith(extinf)) {
      current = trackFromExtinf(line, line.mid(extinf.size()));
    } else if (line.startsWith(u'#')) {
      continue;
    } else {
      current.insert(QStringLiteral("streamingURL"), line);
      addDefaults(current);
      items.append(current);
      current.clear();
    }
  }

  QVariantMap result;
  result.insert(QStringLiteral("_meta"), meta);
  result.insert(QStringLiteral("playlistName"), playlistName);
  result.insert(QStringLiteral("mediaItems"), items);
  return result;
}

}  // namespace

std::optional<quint64> m3uDurationMs(const QVariant& seconds) {
  if (!seconds.isValid() || seconds.isNull()) return std::nullopt;
  bool ok = false;
  const double ms = std::trunc(seconds.toDouble(&ok) * 1000.0);
  // Below 2^63 the count also fits the signed millisecond counts the matching works with.
  constexpr double kLimit = 9223372036854775808.0;
  if (!ok || !std::isfinite(ms) || ms < 0 || ms >= kLimit) return std::nullopt;
  return static_cast<quint64>(ms);
}

QVariantMap parseM3UToJson(const QString& text) {
  try {
    return parse(text);
  } catch (...) {
    log::error(kM3uProcessorLog, QStringLiteral("Error parsing M3U to JSON:"),
               std::current_exception());
    throw;
  }
}

}  // namespace corvane::app
