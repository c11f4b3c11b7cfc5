#include "app/screens/settings/tile_grid.h"

#include <QEvent>

#include <algorithm>

namespace corvane::app {

TileGrid::TileGrid(Metrics metrics, QWidget* parent) : QWidget(parent), metrics_(metrics) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

int TileGrid::columnsFor(int width) const {
  if (width <= metrics_.gridThreshold) return 1;
  const int cell = metrics_.maxTileWidth + metrics_.gridGap;
  return std::max(1, (width + metrics_.gridGap + cell - 1) / cell);
}

int TileGrid::rowHeight(QWidget* tile, int width) const {
  const int wanted = tile->hasHeightForWidth() ? tile->heightForWidth(width)
                                               : tile->sizeHint().height();
  return std::max(wanted, tile->minimumSizeHint().height());
}

int TileGrid::heightForWidth(int width) const {
  QList<QWidget*> live;
  for (const auto& tile : tiles_) {
    if (tile) live << tile.data();
  }
  if (live.isEmpty()) return 0;
  if (width <= metrics_.gridThreshold) {
    int height = 0;
    for (QWidget* tile : live) height += rowHeight(tile, width);
    return height + int(live.size() - 1) * metrics_.columnGap;
  }
  const int cols = columnsFor(width);
  const int rows = int((live.size() + cols - 1) / cols);
  return rows * metrics_.tileHeight + (rows - 1) * metrics_.gridGap;
}

void TileGrid::setTiles(QList<QWidget*> tiles) {
  for (const auto& old : tiles_) {
    if (old && !tiles.contains(old.data())) old->deleteLater();
  }
  tiles_.clear();
  for (QWidget* tile : tiles) {
    tile->setParent(this);
    tile->show();
    tiles_ << tile;
  }
  setMinimumHeight(heightForWidth(width()));
  updateGeometry();
  place();
}

void TileGrid::resizeEvent(QResizeEvent*) {
  setMinimumHeight(heightForWidth(width()));
  place();
}

bool TileGrid::event(QEvent* event) {
  // A tile whose texts change (a new language) may need another height.
  if (event->type() == QEvent::LayoutRequest) {
    setMinimumHeight(heightForWidth(width()));
    place();
  }
  return QWidget::event(event);
}

void TileGrid::place() {
  if (width() <= metrics_.gridThreshold) {
    int y = 0;
    for (const auto& tile : tiles_) {
      if (!tile) continue;
      const int h = rowHeight(tile, width());
      tile->setGeometry(0, y, width(), h);
      y += h + metrics_.columnGap;
    }
    return;
  }
  const int cols = columns();
  const int cell = std::min(metrics_.maxTileWidth, (width() - (cols - 1) * metrics_.gridGap) / cols);
  int i = 0;
  for (const auto& tile : tiles_) {
    if (!tile) continue;
    const int col = i % cols;
    const int row = i / cols;
    tile->setGeometry(col * (cell + metrics_.gridGap), row * (metrics_.tileHeight + metrics_.gridGap),
                      cell, metrics_.tileHeight);
    ++i;
  }
}

}  // namespace corvane::app
