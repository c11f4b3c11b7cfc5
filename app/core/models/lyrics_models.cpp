/*
 * Holds song lyrics as plain text and, where times are known, as lines sorted by start time.
 * Plugin results come in through pluginLyricsToLyrics, which picks or builds the plain and the
 * time-tagged text and hands both to the Lyrics constructor. That constructor parses the tagged
 * text through ParsedLyrics, so the parsed lines always follow from the text they are stored with.
 * Copies take the same path and parse again.
 */
#include "app/core/models/lyrics_models.h"

#include <QRegularExpression>
#include <algorithm>
#include <limits>

#include "app/core/log/named_log.h"

namespace corvane::app {

namespace {

using std::chrono::microseconds;

QString orNull(const std::optional<QString>& text) { return text ? *text : QStringLiteral("null"); }

QString trimmedRight(const QString& text) {
  qsizetype end = text.size();
  while (end > 0 && text.at(end - 1).isSpace()) --end;
  return text.left(end);
}

bool isBlank(const std::optional<QString>& text) { return !text || text->trimmed().isEmpty(); }

QString twoDigits(quint64 value) {
  return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// A word-timed line carries the time of each word inside it ("<00:01.00>First <00:02.25>words"):
// timing, not text. Each goes with the white space around it, leaving one space where there was
// some, so that the words keep theirs and the pieces of a word timed by syllables join again.
QString withoutWordTimes(const QString& text) {
  static const QRegularExpression wordTime(
      QStringLiteral("\\s*<[0-9]+:[0-9]{2}(?:\\.[0-9]{1,3})?>\\s*"));
  QString out;
  qsizetype from = 0;
  for (auto it = wordTime.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    out += QStringView(text).mid(from, m.capturedStart() - from);
    const QString found = m.captured();
    // The match includes the surrounding white space, so its ends show whether there was any.
    // "First <00:02.25>words" keeps one space, while "ly<00:01.50>rics" becomes "lyrics".
    if (found.front().isSpace() || found.back().isSpace()) out += u' ';
    from = m.capturedEnd();
  }
  out += QStringView(text).mid(from);
  return out.trimmed();
}

}  // namespace

QString toString(LyricsProvider provider) {
  switch (provider) {
    case LyricsProvider::plugin:
      return QStringLiteral("LyricsProvider.plugin");
    case LyricsProvider::none:
      return QStringLiteral("LyricsProvider.none");
  }
  return {};
}

QString ParsedLyric::toString() const {
  return QString::number(std::chrono::duration_cast<std::chrono::seconds>(start).count()) +
         QStringLiteral(" : ") + text + QStringLiteral(", ");
}

ParsedLyrics::ParsedLyrics(QString duration, QString lyricsSynced)
    : lyricsSynced_(std::move(lyricsSynced)), duration_(std::move(duration)) {
  parseLyrics(lyricsSynced_);
}

// Reads lines such as "[01:02.5]Text" and replaces the earlier result. Lines without a time tag,
// including "[ar:Name]", are dropped. A line with several tags, such as "[00:10][00:50]Chorus",
// gives one entry per tag with the same text, taken from behind the last tag.
void ParsedLyrics::parseLyrics(const QString& lyricsSynced) {
  static const QRegularExpression tag(
      QStringLiteral("\\[([0-9]+):([0-9]{2})(?:\\.([0-9]{1,3}))?\\]"));
  // The largest minute count whose start still fits the microsecond clock.
  constexpr qint64 maxMinutes = std::numeric_limits<qint64>::max() / 60'000'000 - 1;
  lyrics_.clear();
  for (const QString& line : lyricsSynced.split(u'\n')) {
    QList<QRegularExpressionMatch> tags;
    auto it = tag.globalMatch(line);
    while (it.hasNext()) tags.append(it.next());
    if (tags.isEmpty()) continue;
    const QString text = withoutWordTimes(line.mid(tags.last().capturedEnd()));
    for (const auto& m : tags) {
      bool ok = false;
      const qint64 minutes = m.captured(1).toLongLong(&ok);
      // Fails for digits that overflow 64 bits and for minutes whose product below would. The 1
      // subtracted from the limit leaves room for the seconds and the fraction.
      if (!ok || minutes > maxMinutes) continue;
      const int seconds = m.captured(2).toInt();
      // Only this tag is skipped; other tags on the line still count.
      if (seconds >= 60) continue;
      // The fraction is padded on the right because its digits are decimal places: "5" becomes 500
      // ms and "05" becomes 50 ms. Without a fraction it is 0 ms.
      QString fraction = m.captured(3);
      while (fraction.size() < 3) fraction.append(u'0');
      const qint64 millis = fraction.toLongLong();
      const qint64 us = minutes * 60'000'000 + qint64(seconds) * 1'000'000 + millis * 1000;
      lyrics_.append(ParsedLyric{text, microseconds(us)});
    }
  }
  // Tags may stand in any order in the text, so sorting is needed. The stable sort keeps lines
  // with equal times in their written order.
  std::stable_sort(lyrics_.begin(), lyrics_.end(),
                   [](const ParsedLyric& a, const ParsedLyric& b) { return a.start < b.start; });
  log::info("lyrics_models", QStringLiteral("ParsedLyrics: ") + QString::number(lyrics_.size()));
}

QString ParsedLyrics::toString() const {
  QString list = QStringLiteral("[");
  for (qsizetype i = 0; i < lyrics_.size(); ++i) {
    if (i) list += QStringLiteral(", ");
    list += lyrics_[i].toString();
  }
  list += u']';
  return QStringLiteral("ParsedLyrics{lyrics: ") + list + QStringLiteral(", duration: ") +
         duration_ + u'}';
}

Lyrics::Lyrics(QString artist, QString id, QString lyricsPlain, LyricsProvider provider,
               QString title, LyricsParams params)
    : id_(std::move(id)),
      artist_(std::move(artist)),
      title_(std::move(title)),
      lyricsPlain_(std::move(lyricsPlain)),
      provider_(provider),
      fields_(std::move(params)) {
  // Parsed lines passed in by the caller are replaced whenever tagged text is present; without it
  // they are kept as given.
  if (fields_.lyricsSynced) {
    fields_.parsedLyrics =
        ParsedLyrics(fields_.duration.value_or(QString()), *fields_.lyricsSynced);
  }
}

Lyrics Lyrics::copyWith(QString mediaID, std::optional<qint64> offset) const {
  LyricsParams params = fields_;
  params.mediaID = std::move(mediaID);
  // An empty offset means keep the present one, so this method cannot clear it.
  if (offset) params.offset = offset;
  return Lyrics(artist_, id_, lyricsPlain_, provider_, title_, std::move(params));
}

bool Lyrics::operator==(const Lyrics& other) const {
  return id_ == other.id_ && artist_ == other.artist_ && title_ == other.title_ &&
         lyricsPlain_ == other.lyricsPlain_ && provider_ == other.provider_ &&
         fields_.album == other.fields_.album && fields_.duration == other.fields_.duration &&
         fields_.lyricsSynced == other.fields_.lyricsSynced &&
         fields_.mediaID == other.fields_.mediaID && fields_.offset == other.fields_.offset &&
         fields_.parsedLyrics == other.fields_.parsedLyrics && fields_.url == other.fields_.url;
}

QString Lyrics::toString() const {
  return QStringLiteral("Lyrics{artist: ") + artist_ + QStringLiteral(", title: ") + title_ +
         QStringLiteral(", album: ") + orNull(fields_.album) + QStringLiteral(", lyrics: ") +
         QString::number(lyricsPlain_.size()) + QStringLiteral(" characters, duration: ") +
         orNull(fields_.duration) + QStringLiteral(", url: ") + orNull(fields_.url) +
         QStringLiteral(", id: ") + id_ + QStringLiteral(", mediaID: ") + orNull(fields_.mediaID) +
         QStringLiteral(" provider: ") + app::toString(provider_) + QStringLiteral(", offset: ") +
         (fields_.offset ? QString::number(*fields_.offset) : QStringLiteral("null")) + u'}';
}

Lyrics pluginLyricsToLyrics(const bridge::PluginLyrics& result, std::optional<QString> album,
                            QString artist, std::optional<quint64> durationMs, QString mediaId,
                            QString title) {
  QString plain;
  QString synced;
  const QList<bridge::LyricsLine> noLines;
  const QList<bridge::LyricsLine>& lines = result.lines() ? result.lines()->get() : noLines;
  for (const auto& line : lines) {
    QString text;
    // Word tokens take precedence over the line's content and are joined without a separator, so
    // any spaces must be in the tokens themselves.
    if (line.tokens() && !(*line.tokens())->isEmpty()) {
      for (const auto& token : line.tokens()->get()) text += token.text();
    } else {
      text = line.content();
    }
    plain += text + u'\n';
    // 62345 ms becomes [01:02.34]: the fraction is cut to hundredths, not rounded. Two digits are
    // a minimum, so 100 minutes are written as 100.
    const quint64 ms = line.startMs();
    synced += u'[' + twoDigits(ms / 60000) + u':' + twoDigits((ms % 60000) / 1000) + u'.' +
              twoDigits((ms % 1000) / 10) + QStringLiteral("] ") + text + u'\n';
  }

  LyricsParams params;
  params.album = std::move(album);
  if (durationMs) params.duration = QString::number(*durationMs / 1000);
  // The plugin's own tagged text is preferred to the one built from lines. With neither,
  // lyricsSynced stays unset and nothing is parsed.
  if (!isBlank(result.lrc())) {
    params.lyricsSynced = result.lrc()->trimmed();
  } else if (!lines.isEmpty()) {
    params.lyricsSynced = trimmedRight(synced);
  }
  // Copied here because the same id is moved into the Lyrics below as its own id.
  params.mediaID = mediaId;
  const QString lyricsPlain =
      isBlank(result.plain()) ? trimmedRight(plain) : result.plain()->trimmed();
  return Lyrics(std::move(artist), std::move(mediaId), lyricsPlain, LyricsProvider::plugin,
                std::move(title), std::move(params));
}

}  // namespace corvane::app
