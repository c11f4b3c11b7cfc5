#pragma once

#include <optional>

#include "app/core/models/lyrics_models.h"
#include "app/services/db/global_db.h"

namespace corvane::app::db {

// A new row of the lyrics; the given offset takes the place of their own. Throws
// InvalidArgumentError for lyrics without a media id and FormatError for a duration text that
// is not a number. The parsed lines are not stored.
LyricsDB lyricsToLyricsDB(const Lyrics& lyrics, std::optional<qint64> offset = std::nullopt);

// The stored lyrics, their synced text parsed again; the older source "lrcnet" reads as a
// plug-in's.
std::optional<Lyrics> lyricsDBToLyrics(const std::optional<LyricsDB>& row);

}  // namespace corvane::app::db
