#pragma once

#include <functional>

#include "app/bridge/generated/types.h"
#include "app/screens/browse/track_metadata_links.h"

namespace corvane::app {

// The line of the track's artists (and album) as links, for the player's own pages: a tap first
// runs `leave` (the player steps aside), then opens the artist's or album's page.
InlineMetadataText* playerTrackLinks(QWidget* context, const bridge::Track& track, bool withAlbum,
                                     InlineMetadataText::Look look, std::function<void()> leave,
                                     QWidget* parent);

}  // namespace corvane::app
