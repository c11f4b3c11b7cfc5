#include "app/utils/lyrics_timing.h"

#include <algorithm>

namespace corvane::app {

qsizetype lyricIndexAt(const QList<ParsedLyric>& lines, std::chrono::microseconds position) {
  const auto firstLater = std::upper_bound(
      lines.begin(), lines.end(), position,
      [](std::chrono::microseconds p, const ParsedLyric& line) { return p < line.start; });
  return (firstLater - lines.begin()) - 1;
}

std::chrono::microseconds lyricSeekPosition(std::chrono::microseconds start,
                                            std::chrono::microseconds offset,
                                            std::chrono::microseconds trackDuration) {
  auto target = start - offset;
  if (target < std::chrono::microseconds::zero()) target = std::chrono::microseconds::zero();
  if (trackDuration > std::chrono::microseconds::zero() && target > trackDuration) {
    return trackDuration;
  }
  return target;
}

}  // namespace corvane::app
