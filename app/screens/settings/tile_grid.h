#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

namespace corvane::app {

// Tiles as a grid of equal cells on wide widths and as a single column on narrow ones, where
// each tile takes the height its content needs at the full width.
class TileGrid : public QWidget {
  Q_OBJECT
 public:
  struct Metrics {
    int gridThreshold;  // a grid only above this width
    int maxTileWidth;
    int tileHeight;     // of a grid cell
    int gridGap;
    int columnGap;
  };

  TileGrid(Metrics metrics, QWidget* parent = nullptr);
  // Shows these tiles in this order (taking them over); tiles shown before and not given again
  // are deleted.
  void setTiles(QList<QWidget*> tiles);
  const QList<QPointer<QWidget>>& tiles() const { return tiles_; }
  bool isGrid() const { return width() > metrics_.gridThreshold; }
  int columns() const { return columnsFor(width()); }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override { return {600, heightForWidth(600)}; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  int columnsFor(int width) const;
  int rowHeight(QWidget* tile, int width) const;
  void place();

  Metrics metrics_;
  QList<QPointer<QWidget>> tiles_;
};

}  // namespace corvane::app
