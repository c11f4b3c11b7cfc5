#include "app/core/adapters/track_adapter.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <stdexcept>

namespace corvane::app {

namespace {

const QString kSeparator = QStringLiteral(", ");

std::optional<QUrl> existingFileUrl(const QString& path, const QUrl& url) {
  if (path.isEmpty() || !QFileInfo::exists(path)) return std::nullopt;
  return url;
}

QVariant optionalText(const std::optional<QString>& text) {
  return text ? QVariant(*text) : QVariant();
}

}  // namespace

std::optional<QUrl> _safeArtUri(const QString& artwork) {
  if (artwork.isEmpty()) return std::nullopt;
  const QString text = artwork.trimmed();
  static const QRegularExpression drivePath(QStringLiteral("^[a-zA-Z]:[\\\\/]"));
  if (text.startsWith(u'/') || drivePath.match(text).hasMatch()) {
    const QUrl url = QUrl::fromLocalFile(text);
    if (!url.isValid()) return std::nullopt;
    return existingFileUrl(text, url);
  }
  const QUrl url(text, QUrl::TolerantMode);
  if (!url.isValid()) return std::nullopt;
  const QString scheme = url.scheme().toLower();
  if (scheme == QStringLiteral("file")) return existingFileUrl(url.toLocalFile(), url);
  if ((scheme == QStringLiteral("http") || scheme == QStringLiteral("https")) &&
      !url.host().isEmpty()) {
    return url;
  }
  return std::nullopt;
}

platform::MediaItem trackToMediaItem(const bridge::Track& track) {
  QStringList names;
  for (const auto& artist : track.artists().get()) names << artist.name();
  platform::MediaItem item;
  item.id = track.id();
  item.title = track.title();
  item.album = track.album() ? track.album()->title() : QString();
  item.artist = names.isEmpty() ? QStringLiteral("Unknown Artist") : names.join(kSeparator);
  if (track.durationMs()) {
    item.duration = std::chrono::milliseconds(qint64(*track.durationMs()));
  }
  item.artUri = _safeArtUri(track.thumbnail().url());
  item.playable = true;
  item.extras.insert(QStringLiteral("isExplicit"), track.isExplicit());
  item.extras.insert(QStringLiteral("thumbnailUrl"), track.thumbnail().url());
  item.extras.insert(QStringLiteral("thumbnailUrlLow"), optionalText(track.thumbnail().urlLow()));
  item.extras.insert(QStringLiteral("thumbnailUrlHigh"), optionalText(track.thumbnail().urlHigh()));
  return item;
}

bridge::Track mediaItemToTrack(const platform::MediaItem& item) {
  QList<bridge::ArtistSummary> artists;
  for (const QString& name :
       item.artist.value_or(QString()).split(kSeparator, Qt::SkipEmptyParts)) {
    artists.append(
        bridge::ArtistSummary(QString(), name, std::nullopt, std::nullopt, std::nullopt));
  }
  const bridge::AlbumSummary album(QString(), item.album.value_or(QString()),
                                   bridge::SharedList<bridge::ArtistSummary>(), std::nullopt,
                                   std::nullopt, std::nullopt, std::nullopt);
  const bridge::Artwork thumbnail(
      item.artUri ? item.artUri->toString(QUrl::FullyEncoded) : QString(), std::nullopt,
      std::nullopt, bridge::ImageLayout::square);
  std::optional<quint64> durationMs;
  if (item.duration) durationMs = quint64(item.duration->count() / 1000);

  bool isExplicit = false;
  const QVariant flag = item.extras.value(QStringLiteral("isExplicit"));
  if (!flag.isNull()) {
    if (flag.metaType().id() != QMetaType::Bool) {
      throw std::invalid_argument("The isExplicit extra of a media item is not a boolean");
    }
    isExplicit = flag.toBool();
  }
  return bridge::Track(item.id, item.title,
                       bridge::SharedList<bridge::ArtistSummary>(std::move(artists)), album,
                       durationMs, thumbnail, std::nullopt, isExplicit, std::nullopt);
}

}  // namespace corvane::app
