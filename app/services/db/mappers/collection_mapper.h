#pragma once

#include <QString>

#include "app/services/db/global_db.h"

namespace corvane::app::db {

// The name a stored playlist is shown with: a saved album, artist or online playlist shows its
// summary's trimmed title or name, falling back to the stored name (its media id).
QString playlistDBDisplayName(const PlaylistDB& row);

}  // namespace corvane::app::db
