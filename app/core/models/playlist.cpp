#include "app/core/models/playlist.h"

#include <QHashFunctions>

namespace corvane::app {

using bridge::bridgeHash;
using bridge::hashCombine;

QString toString(PlaylistType type) {
  switch (type) {
    case PlaylistType::userPlaylist:
      return QStringLiteral("PlaylistType.userPlaylist");
    case PlaylistType::album:
      return QStringLiteral("PlaylistType.album");
    case PlaylistType::artist:
      return QStringLiteral("PlaylistType.artist");
    case PlaylistType::remotePlaylist:
      return QStringLiteral("PlaylistType.remotePlaylist");
  }
  return {};
}

Playlist::Playlist(QList<bridge::Track> tracks, QString name, PlaylistType type,
                   PlaylistParams params)
    : tracks_(std::move(tracks)), name_(std::move(name)), type_(type), fields_(std::move(params)) {}

Playlist Playlist::copyWith(QList<bridge::Track> tracks) const {
  return Playlist(std::move(tracks), name_, type_, fields_);
}

namespace {

QString orEmpty(const std::optional<QString>& text) { return text.value_or(QString()); }

std::size_t dateHash(const std::optional<QDateTime>& time) {
  return time ? hashCombine(1, qHash(*time)) : 0x2545f491;
}

}  // namespace

bool Playlist::operator==(const Playlist& other) const {
  return tracks_ == other.tracks_ && name_ == other.name_ &&
         fields_.thumbnail == other.fields_.thumbnail &&
         orEmpty(fields_.subtitle) == orEmpty(other.fields_.subtitle) &&
         orEmpty(fields_.description) == orEmpty(other.fields_.description) &&
         fields_.artists == other.fields_.artists && fields_.album == other.fields_.album &&
         fields_.remotePlaylist == other.fields_.remotePlaylist && type_ == other.type_ &&
         fields_.createdAt == other.fields_.createdAt &&
         fields_.updatedAt == other.fields_.updatedAt;
}

std::size_t Playlist::hashCode() const {
  std::size_t h = bridgeHash(tracks_);
  h = hashCombine(h, bridgeHash(name_));
  h = hashCombine(h, bridgeHash(fields_.thumbnail));
  h = hashCombine(h, bridgeHash(orEmpty(fields_.subtitle)));
  h = hashCombine(h, bridgeHash(orEmpty(fields_.description)));
  h = hashCombine(h, bridgeHash(fields_.artists));
  h = hashCombine(h, bridgeHash(fields_.album));
  h = hashCombine(h, bridgeHash(fields_.remotePlaylist));
  h = hashCombine(h, bridgeHash(type_));
  h = hashCombine(h, dateHash(fields_.createdAt));
  h = hashCombine(h, dateHash(fields_.updatedAt));
  return h;
}

}  // namespace corvane::app
