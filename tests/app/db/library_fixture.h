/*
 * Gives the DAO and mapper tests their starting data: two free functions build bridge values with
 * defaults for what a test does not care about, and a fixture puts rows into the collections. Each
 * row helper does its work inside one write call. Ids returned for tracks and playlists are what
 * later calls use to link rows, so a track or playlist has to be stored before an entry or a play
 * refers to it.
 */
#pragma once

#include <QString>
#include <optional>

#include "app/bridge/generated/types.h"
#include "tests/app/db/dao_fixture.h"

namespace corvane::app::db::testing {

namespace bridge = corvane::app::bridge;

inline bridge::Artwork artwork(const QString& url = {},
                               bridge::ImageLayout layout = bridge::ImageLayout::square) {
  return bridge::Artwork(url, std::nullopt, std::nullopt, layout);
}

inline bridge::Track makeTrack(const QString& id, const QString& title = QStringLiteral("title"),
                               QList<bridge::ArtistSummary> artists = {},
                               std::optional<bridge::AlbumSummary> album = std::nullopt) {
  // Every track made here lasts 180000 ms, three minutes, and carries the default square artwork
  // with an empty URL.
  return bridge::Track(id, title, bridge::SharedList<bridge::ArtistSummary>(std::move(artists)),
                       std::move(album), 180000u, artwork(), std::nullopt, false, std::nullopt);
}

// Builds library rows straight in the collections, without the DAOs under test.
class LibraryTest : public DaoTest {
 protected:
  qint64 track(const QString& mediaId, const QString& title = QStringLiteral("title")) {
    return write([&] {
      TrackDB row;
      row.mediaId = mediaId;
      row.title = title;
      return trackDBs(database).put(row);
    });
  }
  qint64 playlist(const QString& name, bool pinned = false, qint64 sortOrder = 0) {
    return write([&] {
      PlaylistDB row(name, {.isPinned = pinned, .sortOrder = sortOrder});
      return playlistDBs(database).put(row);
    });
  }
  // An entry of the playlist at that position, linked to the track row when one is given.
  qint64 entry(qint64 playlistId, std::optional<qint64> trackId, qint64 position) {
    return write([&] {
      PlaylistEntryDB row(playlistId, position);
      const qint64 id = playlistEntryDBs(database).put(row);
      // The entry is put before its links are saved. The lookup is dereferenced unchecked, so
      // playlistId must belong to a stored playlist.
      row.playlist.set(*playlistDBs(database).get(playlistId));
      row.playlist.save();
      // Without a track id the link stays empty, which is how tests make a dangling entry.
      if (trackId) {
        row.track.set(*trackDBs(database).get(*trackId));
        row.track.save();
      }
      return id;
    });
  }
  void played(qint64 trackId) {
    write([&] {
      PlaybackHistoryDB row;
      row.playedAt = DateTime::now();
      playbackHistoryDBs(database).put(row);
      row.track.set(*trackDBs(database).get(trackId));
      row.track.save();
    });
  }
  void downloaded(const QString& mediaId, const QString& folder = QStringLiteral("/nowhere"),
                  const QString& file = QStringLiteral("f.mp3"),
                  std::optional<DateTime> at = std::nullopt) {
    write([&] {
      DownloadDB row;
      row.mediaId = mediaId;
      row.filePath = folder;
      row.fileName = file;
      row.lastDownloaded = at;
      downloadDBs(database).put(row);
    });
  }
  void setting(const QString& name, const QString& value) {
    write([&] {
      AppSettingsStrDB row;
      row.settingName = name;
      row.settingValue = value;
      appSettingsStrDBs(database).put(row);
    });
  }
  bool hasTrack(const QString& mediaId) {
    // Asks for exactly one match, so two rows with the same media id also give false.
    return trackDBs(database).filter().mediaIdEqualTo(mediaId).count() == 1;
  }
};

}  // namespace corvane::app::db::testing
