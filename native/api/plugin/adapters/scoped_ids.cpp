/*
 * Prefixes ids in place with the plug-in's id, walking from an item down to the artists and album
 * inside it. Each path ends in id(), which alone decides whether a text changes.
 */
#include "native/api/plugin/adapters/scoped_ids.h"

namespace corvane::native::plugin {

void IdScope::id(std::string& id) const {
  // Makes scoping repeatable: for plug-in "radio", "42" becomes "radio::42", and a second pass
  // leaves that alone.
  if (id.find("::") != std::string::npos) return;
  if (id.empty() && empty_ == Empty::Kept) return;
  id.insert(0, std::string(plugin_id_) + "::");
}

void IdScope::artist(ArtistSummary& artist) const { id(artist.id); }

void IdScope::album(AlbumSummary& album) const {
  id(album.id);
  for (auto& artist : album.artists) this->artist(artist);
}

void IdScope::track(Track& track) const {
  id(track.id);
  for (auto& artist : track.artists) this->artist(artist);
  // The album is scoped with its own artists, which are separate records from the track's artists.
  if (track.album) album(*track.album);
}

void IdScope::playlist(PlaylistSummary& playlist) const { id(playlist.id); }

void IdScope::item(MediaItem& item) const {
  struct Visitor {
    const IdScope& scope;
    void operator()(MediaItem::Track& c) const { scope.track(c.value); }
    void operator()(MediaItem::Album& c) const { scope.album(c.value); }
    void operator()(MediaItem::Artist& c) const { scope.artist(c.value); }
    void operator()(MediaItem::Playlist& c) const { scope.playlist(c.value); }
  };
  std::visit(Visitor{*this}, item);
}

}  // namespace corvane::native::plugin
