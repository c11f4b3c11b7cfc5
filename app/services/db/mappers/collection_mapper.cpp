/*
 * Chooses a playlist row's display name by its type, taking the name from the matching nested
 * summary and using the row's own name when that yields nothing.
 */
#include "app/services/db/mappers/collection_mapper.h"

namespace corvane::app::db {

namespace {

// Blank text counts as missing: "  Blue " gives "Blue", while "   " gives nullopt.
std::optional<QString> usable(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  const QString trimmed = text->trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

}  // namespace

QString playlistDBDisplayName(const PlaylistDB& row) {
  std::optional<QString> shown;
  switch (row.type) {
    case PlaylistTypeDB::userPlaylist:
      break;
    case PlaylistTypeDB::album:
      if (row.album) shown = usable(row.album->name);
      break;
    case PlaylistTypeDB::artist:
      if (row.artists && !row.artists->isEmpty()) shown = usable(row.artists->front().name);
      break;
    case PlaylistTypeDB::remotePlaylist:
      if (row.remotePlaylist) shown = usable(row.remotePlaylist->name);
      break;
  }
  // User playlists leave shown empty, so they end here too.
  return shown.value_or(row.name);
}

}  // namespace corvane::app::db
