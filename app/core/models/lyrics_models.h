#pragma once

#include <QList>
#include <QString>
#include <chrono>
#include <optional>

#include "app/bridge/generated/types.h"

// The app's own lyrics model (apart from the bridged plug-in record of the same name), with the
// synced text parsed into timed lines.
namespace corvane::app {

enum class LyricsProvider { plugin, none };

// "LyricsProvider." followed by the member name.
QString toString(LyricsProvider provider);

struct ParsedLyric {
  QString text;
  std::chrono::microseconds start{0};

  bool operator==(const ParsedLyric&) const = default;
  // The start in whole seconds, " : ", the text and ", ".
  QString toString() const;
};

class ParsedLyrics {
 public:
  // Parses the synced text at once; the duration text is only kept.
  ParsedLyrics(QString duration, QString lyricsSynced);

  // Replaces the lines by those of the synced text: every time tag "[m:ss]", "[m:ss.f]" of a
  // line gives a line with the text after the line's last tag; lines sorted by start.
  void parseLyrics(const QString& lyricsSynced);

  const QList<ParsedLyric>& lyrics() const { return lyrics_; }
  const QString& lyricsSynced() const { return lyricsSynced_; }
  const QString& duration() const { return duration_; }

  bool operator==(const ParsedLyrics&) const = default;
  QString toString() const;

 private:
  QList<ParsedLyric> lyrics_;
  QString lyricsSynced_;
  QString duration_;
};

struct LyricsParams {
  std::optional<QString> album = std::nullopt;
  // Whole seconds as decimal text.
  std::optional<QString> duration = std::nullopt;
  std::optional<QString> lyricsSynced = std::nullopt;
  std::optional<QString> mediaID = std::nullopt;
  // Milliseconds; positive values show lines earlier.
  std::optional<qint64> offset = std::nullopt;
  // Ignored when a synced text is given: that text is parsed instead.
  std::optional<ParsedLyrics> parsedLyrics = std::nullopt;
  std::optional<QString> url = std::nullopt;
};

class Lyrics {
 public:
  Lyrics(QString artist, QString id, QString lyricsPlain, LyricsProvider provider, QString title,
         LyricsParams params = {});

  const QString& id() const { return id_; }
  const QString& artist() const { return artist_; }
  const QString& title() const { return title_; }
  const QString& lyricsPlain() const { return lyricsPlain_; }
  LyricsProvider provider() const { return provider_; }
  const std::optional<QString>& album() const { return fields_.album; }
  const std::optional<QString>& lyricsSynced() const { return fields_.lyricsSynced; }
  const std::optional<ParsedLyrics>& parsedLyrics() const { return fields_.parsedLyrics; }
  const std::optional<QString>& url() const { return fields_.url; }
  const std::optional<QString>& duration() const { return fields_.duration; }
  const std::optional<QString>& mediaID() const { return fields_.mediaID; }
  const std::optional<qint64>& offset() const { return fields_.offset; }

  // A copy attached to another track, with the given offset or the current one.
  Lyrics copyWith(QString mediaID, std::optional<qint64> offset = std::nullopt) const;

  bool operator==(const Lyrics& other) const;
  // For logs: the plain text only as its length.
  QString toString() const;

 private:
  QString id_;
  QString artist_;
  QString title_;
  QString lyricsPlain_;
  LyricsProvider provider_;
  LyricsParams fields_;
};

// The lyrics of a plug-in's answer for a track: the plug-in's own texts when it gave them,
// otherwise texts built from its timed lines.
Lyrics pluginLyricsToLyrics(const bridge::PluginLyrics& result, std::optional<QString> album,
                            QString artist, std::optional<quint64> durationMs, QString mediaId,
                            QString title);

}  // namespace corvane::app
