#pragma once

#include <QString>
#include <QUrl>
#include <optional>

#include "app/bridge/generated/types.h"
#include "app/core/models/media_item.h"

namespace corvane::app {

// The media-controls entry of a track: artists joined with ", " ("Unknown Artist" for none),
// the album title or the empty text, the artwork only when the media controls may load it, and
// the thumbnail variants and explicit flag in the extras.
platform::MediaItem trackToMediaItem(const bridge::Track& track);

// The track back from its entry. Artists come from splitting the artist text at ", "; the
// album is always present. Throws std::invalid_argument when the "isExplicit" extra is there
// but not a boolean.
bridge::Track mediaItemToTrack(const platform::MediaItem& item);

// Artwork the media controls may be given: an existing local file (as a file URI) or a web
// address with a host. Checks the file system.
std::optional<QUrl> _safeArtUri(const QString& artwork);

}  // namespace corvane::app
