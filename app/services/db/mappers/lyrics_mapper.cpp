/*
 * Converts lyrics between the model and their database row. Storing validates the media id and the
 * duration text and throws before a row is returned, while reading passes an absent row through as
 * nullopt. The round trip is not exact, since durations become whole seconds and the provider is
 * reduced to a source string.
 */
#include "app/services/db/mappers/lyrics_mapper.h"

#include <cmath>

#include "app/services/db/db_errors.h"

namespace corvane::app::db {

namespace {

// Whole seconds of a duration text; a fraction is dropped towards zero.
qint64 wholeSeconds(const QString& text) {
  bool ok = false;
  const double value = text.trimmed().toDouble(&ok);
  // The bounds keep the truncation inside the stored integer's range.
  if (!ok || !std::isfinite(value) || std::abs(value) >= 9.2e18) {
    throw FormatError(QStringLiteral("Invalid lyrics duration: ") + text);
  }
  return qint64(std::trunc(value));
}

}  // namespace

LyricsDB lyricsToLyricsDB(const Lyrics& lyrics, std::optional<qint64> offset) {
  if (!lyrics.mediaID()) {
    throw InvalidArgumentError(QStringLiteral("Lyrics without a media id cannot be stored."));
  }
  LyricsDB row;
  row.sourceId = lyrics.id();
  row.mediaID = *lyrics.mediaID();
  row.plainLyrics = lyrics.lyricsPlain();
  row.syncedLyrics = lyrics.lyricsSynced();
  row.title = lyrics.title();
  row.artist = lyrics.artist();
  row.album = lyrics.album();
  row.source = lyrics.provider() == LyricsProvider::plugin ? QStringLiteral("plugin")
                                                           : QStringLiteral("none");
  // The test is for presence, not value, so a given offset of 0 still wins.
  row.offset = offset ? offset : lyrics.offset();
  // A missing duration is stored as 0 and therefore reads back as "0", not as absent.
  row.duration = wholeSeconds(lyrics.duration().value_or(QStringLiteral("0")));
  row.url = lyrics.url();
  return row;
}

std::optional<Lyrics> lyricsDBToLyrics(const std::optional<LyricsDB>& row) {
  if (!row) return std::nullopt;
  // Sources other than these two read as none.
  const bool fromPlugin =
      row->source == QStringLiteral("plugin") || row->source == QStringLiteral("lrcnet");
  LyricsParams params;
  params.album = row->album;
  if (row->duration) params.duration = QString::number(*row->duration);
  params.lyricsSynced = row->syncedLyrics;
  params.mediaID = row->mediaID;
  params.offset = row->offset;
  params.url = row->url;
  return Lyrics(row->artist, row->sourceId, row->plainLyrics,
                fromPlugin ? LyricsProvider::plugin : LyricsProvider::none, row->title,
                std::move(params));
}

}  // namespace corvane::app::db
