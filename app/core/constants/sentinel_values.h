#pragma once

#include "app/bridge/generated/types.h"

namespace corvane::app {

// The one track that stands for "no track" where a track is required: id and title "Null",
// no artists, default artwork. Made on first use and shared by every caller.
const bridge::Track& trackNull();

// True for a track whose id and title are both exactly "Null".
bool isTrackNull(const bridge::Track& track);

}  // namespace corvane::app
