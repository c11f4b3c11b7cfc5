#pragma once

#include <QList>
#include <chrono>

#include "app/core/models/lyrics_models.h"

namespace corvane::app {

// The index of the last line started at the position (equal starts: the last of them), or -1
// when none has. The lines must be sorted by start.
qsizetype lyricIndexAt(const QList<ParsedLyric>& lines, std::chrono::microseconds position);

// Where to seek to show a line: its start less the offset, kept within the track when the
// track's duration is known (greater than zero).
std::chrono::microseconds lyricSeekPosition(std::chrono::microseconds start,
                                            std::chrono::microseconds offset,
                                            std::chrono::microseconds trackDuration);

}  // namespace corvane::app
