#pragma once

#include <string>
#include <string_view>

#include "native/api/plugin/adapters/content_resolver/records.h"

// Item ids that name the plug-in they came from: "<plugin id>::<item id>". An id that already
// holds "::" anywhere is left as it is, so a plug-in may hand out ids of another plug-in.
namespace corvane::native::plugin {

class IdScope {
 public:
  // Content-resolver answers scope empty ids too ("radio::"); chart answers leave them empty,
  // since their converted records have empty ids by construction.
  enum class Empty { Scoped, Kept };

  IdScope(std::string_view plugin_id, Empty empty) : plugin_id_(plugin_id), empty_(empty) {}

  void id(std::string& id) const;
  // The item's own id and the ids of its artists (and of its album and the album's artists).
  void track(Track& track) const;
  void album(AlbumSummary& album) const;
  void artist(ArtistSummary& artist) const;
  void playlist(PlaylistSummary& playlist) const;
  void item(MediaItem& item) const;

 private:
  std::string_view plugin_id_;
  Empty empty_;
};

}  // namespace corvane::native::plugin
