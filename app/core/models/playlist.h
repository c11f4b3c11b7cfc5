#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

#include "app/bridge/generated/types.h"

namespace corvane::app {

// The kind of a list; the member order is the order of the stored kind.
enum class PlaylistType { userPlaylist, album, artist, remotePlaylist };

// "PlaylistType." followed by the member name.
QString toString(PlaylistType type);

struct PlaylistParams {
  std::optional<bridge::Artwork> thumbnail = std::nullopt;
  std::optional<QString> subtitle = std::nullopt;
  std::optional<QString> description = std::nullopt;
  std::optional<QList<bridge::ArtistSummary>> artists = std::nullopt;
  std::optional<bridge::AlbumSummary> album = std::nullopt;
  std::optional<bridge::PlaylistSummary> remotePlaylist = std::nullopt;
  std::optional<QDateTime> createdAt = std::nullopt;
  std::optional<QDateTime> updatedAt = std::nullopt;
};

// A list of tracks with its header: a stored playlist, a saved album, artist or online playlist,
// or a list a screen builds for the player. An immutable value compared by value.
class Playlist {
 public:
  Playlist(QList<bridge::Track> tracks, QString name, PlaylistType type,
           PlaylistParams params = {});

  const QList<bridge::Track>& tracks() const { return tracks_; }
  const QString& name() const { return name_; }
  const std::optional<bridge::Artwork>& thumbnail() const { return fields_.thumbnail; }
  const std::optional<QString>& subtitle() const { return fields_.subtitle; }
  const std::optional<QString>& description() const { return fields_.description; }
  const std::optional<QList<bridge::ArtistSummary>>& artists() const { return fields_.artists; }
  const std::optional<bridge::AlbumSummary>& album() const { return fields_.album; }
  const std::optional<bridge::PlaylistSummary>& remotePlaylist() const {
    return fields_.remotePlaylist;
  }
  PlaylistType type() const { return type_; }
  const std::optional<QDateTime>& createdAt() const { return fields_.createdAt; }
  const std::optional<QDateTime>& updatedAt() const { return fields_.updatedAt; }

  // The same header with another track list.
  Playlist copyWith(QList<bridge::Track> tracks) const;

  // An absent subtitle or description equals an empty one; any other absent field differs
  // from every present value.
  bool operator==(const Playlist& other) const;
  std::size_t hashCode() const;

 private:
  QList<bridge::Track> tracks_;
  QString name_;
  PlaylistType type_;
  PlaylistParams fields_;
};

inline std::size_t qHash(const Playlist& value, std::size_t seed = 0) {
  return value.hashCode() ^ seed;
}

}  // namespace corvane::app
