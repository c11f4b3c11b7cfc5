#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace corvane::app {

// The line icons the library screens draw, painted from vector shapes so they stay sharp at
// any size and take any colour.
enum class Glyph {
  musicNote,
  plus,
  check,
  close,
  search,
  back,
  more,
  pin,
  playlist,
  trash,
  edit,
  swap,
  link,
  download,
  play,
  shuffle,
  queue,
  heart,
  share,
  file,
  warning,
  dragHandle,
  info,
  // The window caption's buttons: drawn to fill their box, with strokes in proportion.
  windowMinimize,
  windowMaximize,
  windowRestore,
  windowClose,
  wifiOff,
  globe,
  settings,
  chevronRight,
  chevronLeft,
  refresh,
  key,
  plugin,
  chart,
  lyrics,
  filter,
  unfold,
  storage,
  // The player's transport and controls.
  pause,
  skipNext,
  skipPrevious,
  replay,
  volume,
  volumeMuted,
  chevronDown,
  heartFilled,
  loop,
  loopOne,
  timer,
  offlinePin,
  // Folders of the local music page.
  folder,
  folderAdd,
  // The utility pages.
  stop,
  shield,
  // The lyrics and equaliser pages.
  minus,
  fullscreen,
  fullscreenExit,
  equalizer,
  follow,
  // The up-next queue and the segments sheet.
  queueRemove,
  removeCircle,
  nowPlaying,
  segments,
  chapter,
  megaphone,
  // The inbox and the presence pages.
  bell,
  broadcast,
  hourglass,
  // The plug-in store.
  calendar,
  // The changelog's categories: added, fixed and any other.
  sparkle,
  bug,
  diamond,
  // The navigation's branches (with search, folder and offlinePin) and the player's failure.
  home,
  library,
  error,
  // A download held: two bars in a ring.
  pauseCircle,
};

void paintGlyph(QPainter& painter, Glyph glyph, const QRectF& box, const QColor& color);
QIcon glyphIcon(Glyph glyph, const QColor& color, int size = 24);

}  // namespace corvane::app
