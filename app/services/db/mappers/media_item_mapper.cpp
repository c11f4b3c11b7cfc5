/*
 * Translates artwork, artists, albums, playlists and tracks between bridged and stored records.
 * Larger records are built from smaller ones: a track converts its album, which converts its
 * artists, which convert their artwork. The overloaded toStored and toBridged helpers carry this
 * nesting and deal with absent values and lists. Reading fills several gaps with substitutes, such
 * as an empty id or default artwork, so a row that is read and stored again may differ from the
 * original.
 */
#include "app/services/db/mappers/media_item_mapper.h"

#include <QRegularExpression>

namespace corvane::app::db {

namespace {

// Square shares the final return with any value not listed. Leaving out a default label lets the
// compiler warn when a new layout is not handled; toBridged below needs the same addition.
ImageLayoutDB toStored(bridge::ImageLayout layout) {
  switch (layout) {
    case bridge::ImageLayout::portrait:
      return ImageLayoutDB::portrait;
    case bridge::ImageLayout::landscape:
      return ImageLayoutDB::landscape;
    case bridge::ImageLayout::banner:
      return ImageLayoutDB::banner;
    case bridge::ImageLayout::circular:
      return ImageLayoutDB::circular;
    case bridge::ImageLayout::square:
      break;
  }
  return ImageLayoutDB::square;
}

bridge::ImageLayout toBridged(ImageLayoutDB layout) {
  switch (layout) {
    case ImageLayoutDB::portrait:
      return bridge::ImageLayout::portrait;
    case ImageLayoutDB::landscape:
      return bridge::ImageLayout::landscape;
    case ImageLayoutDB::banner:
      return bridge::ImageLayout::banner;
    case ImageLayoutDB::circular:
      return bridge::ImageLayout::circular;
    case ImageLayoutDB::square:
      break;
  }
  return bridge::ImageLayout::square;
}

std::optional<ArtworkDB> toStored(const std::optional<bridge::Artwork>& artwork) {
  if (!artwork) return std::nullopt;
  return artworkToArtworkDB(*artwork);
}

std::optional<bridge::Artwork> toBridged(const std::optional<ArtworkDB>& artwork) {
  if (!artwork) return std::nullopt;
  return artworkDBToArtwork(*artwork);
}

QList<ArtistSummaryDB> toStored(const QList<bridge::ArtistSummary>& artists) {
  QList<ArtistSummaryDB> out;
  out.reserve(artists.size());
  for (const auto& a : artists) out.push_back(artistSummaryToArtistSummaryDB(a));
  return out;
}

// An absent list and an empty one both become an empty shared list, so the difference is lost on
// reading.
bridge::SharedList<bridge::ArtistSummary> toBridged(
    const std::optional<QList<ArtistSummaryDB>>& artists) {
  QList<bridge::ArtistSummary> out;
  if (artists) {
    out.reserve(artists->size());
    for (const auto& a : *artists) out.push_back(artistSummaryDBToArtistSummary(a));
  }
  return bridge::SharedList<bridge::ArtistSummary>(std::move(out));
}

}  // namespace

// Fills the gap for playlists and tracks; artist and album summaries pass an absent thumbnail on
// as absent.
bridge::Artwork defaultArtwork() {
  return bridge::Artwork(QString(), std::nullopt, std::nullopt, bridge::ImageLayout::square);
}

ArtworkDB artworkToArtworkDB(const bridge::Artwork& artwork) {
  // The order here is high before low, while the Artwork constructor is given low before high.
  // Keep each address matched to its field when editing either function.
  return ArtworkDB{toStored(artwork.layout()), artwork.url(), artwork.urlHigh(), artwork.urlLow()};
}

bridge::Artwork artworkDBToArtwork(const ArtworkDB& row) {
  return bridge::Artwork(row.url, row.urlLow, row.urlHigh, toBridged(row.layout));
}

ArtistSummaryDB artistSummaryToArtistSummaryDB(const bridge::ArtistSummary& artist) {
  ArtistSummaryDB row;
  row.mediaId = artist.id();
  row.name = artist.name();
  row.subtitle = artist.subtitle();
  row.thumbnail = toStored(artist.thumbnail());
  row.url = artist.url();
  return row;
}

// Only an absent name becomes "Unknown"; an empty stored name is kept as it is.
bridge::ArtistSummary artistSummaryDBToArtistSummary(const ArtistSummaryDB& row) {
  return bridge::ArtistSummary(row.mediaId.value_or(QString()),
                               row.name.value_or(QStringLiteral("Unknown")),
                               toBridged(row.thumbnail), row.subtitle, row.url);
}

AlbumSummaryDB albumSummaryToAlbumSummaryDB(const bridge::AlbumSummary& album) {
  AlbumSummaryDB row;
  row.mediaId = album.id();
  row.name = album.title();
  row.thumbnail = toStored(album.thumbnail());
  row.artists = toStored(album.artists().get());
  row.url = album.url();
  if (album.year()) row.year = QString::number(*album.year());
  return row;
}

bridge::AlbumSummary albumSummaryDBToAlbumSummary(const AlbumSummaryDB& row) {
  // Stays 0 when the year is absent or rejected, so the summary receives 0 and not a missing year.
  // "1999" gives 1999, while "1999-05" and "-5" give 0.
  quint32 year = 0;
  if (row.year) {
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    bool ok = false;
    const qlonglong parsed = row.year->toLongLong(&ok);
    // toLongLong ignores surrounding spaces, so the pattern is what rejects " 1999". The upper
    // bound prevents wrapping in the cast: 4294967297 would otherwise become 1.
    if (whole.match(*row.year).hasMatch() && ok && parsed >= 0 && parsed <= 0xFFFFFFFFll) {
      year = quint32(parsed);
    }
  }
  return bridge::AlbumSummary(row.mediaId.value_or(QString()), row.name, toBridged(row.artists),
                              toBridged(row.thumbnail), std::nullopt, year, row.url);
}

bridge::PlaylistSummary playlistSummaryDBToPlaylistSummary(const RemotePlaylistSummaryDB& row) {
  // Artists "A" and "B" give the owner "A, B". With no artists the owner stays absent and does not
  // become an empty string.
  std::optional<QString> owner;
  if (row.artists && !row.artists->isEmpty()) {
    QStringList names;
    for (const auto& a : *row.artists) names << a.name.value_or(QString());
    owner = names.join(QStringLiteral(", "));
  }
  return bridge::PlaylistSummary(
      row.mediaId.value_or(QString()), row.name, owner,
      row.thumbnail ? artworkDBToArtwork(*row.thumbnail) : defaultArtwork(), row.url);
}

TrackDB trackToTrackDB(const bridge::Track& track) {
  TrackDB row;
  row.mediaId = track.id();
  row.title = track.title();
  row.artists = toStored(track.artists().get());
  if (track.album()) row.album = albumSummaryToAlbumSummaryDB(*track.album());
  // The thumbnail is written unconditionally, so default artwork is stored as a record with an
  // empty address.
  row.thumbnail = artworkToArtworkDB(track.thumbnail());
  if (track.durationMs()) row.durationMs = qint64(*track.durationMs());
  row.isExplicit = track.isExplicit();
  return row;
}

bridge::Track trackDBToTrack(const TrackDB& row) {
  std::optional<bridge::AlbumSummary> album;
  if (row.album) album = albumSummaryDBToAlbumSummary(*row.album);
  // An absent duration stays absent, unlike an album's year, which turns into 0.
  std::optional<quint64> duration;
  if (row.durationMs) duration = quint64(*row.durationMs);
  return bridge::Track(row.mediaId, row.title, toBridged(row.artists), album, duration,
                       row.thumbnail ? artworkDBToArtwork(*row.thumbnail) : defaultArtwork(),
                       std::nullopt, row.isExplicit, std::nullopt);
}

}  // namespace corvane::app::db
