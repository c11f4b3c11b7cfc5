/*
 * Places its cells by hand in a grid whose column count follows the widget's width. columnsFor and
 * cellHeight feed both heightForWidth, which tells the parent layout how tall the grid is, and
 * relayout, which sets the geometries, so the two must keep the same arithmetic.
 */
#include "app/screens/search/search_result_card.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace corvane::app {

ResponsiveGrid::ResponsiveGrid(int extraHeight, QWidget* parent)
    : QWidget(parent), extraHeight_(extraHeight) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

int ResponsiveGrid::columnsFor(int width) {
  // A width of 600 gives ceil(584 / 186) = 4 columns, each (600 - 32 - 48) / 4 = 130 wide.
  const int columns = static_cast<int>(std::ceil((width - 2 * kMargin + kHGap) / 186.0));
  return std::clamp(columns, 2, 8);
}

int ResponsiveGrid::cellHeight(int width) const {
  const int columns = columnsFor(width);
  const int cell = (width - 2 * kMargin - (columns - 1) * kHGap) / columns;
  return std::max(0, cell) + extraHeight_;
}

int ResponsiveGrid::heightForWidth(int width) const {
  if (cells_.isEmpty()) return 0;
  const int columns = columnsFor(width);
  // Rounds up to whole rows: 5 cells in 4 columns give (5 + 3) / 4 = 2.
  const int rows = (static_cast<int>(cells_.size()) + columns - 1) / columns;
  return rows * cellHeight(width) + (rows - 1) * kVGap + kBottom;
}

QSize ResponsiveGrid::sizeHint() const {
  const int w = width() > 0 ? width() : 600;
  return {w, heightForWidth(w)};
}

void ResponsiveGrid::addCell(QWidget* cell) {
  cell->setParent(this);
  cells_.append(cell);
  cell->show();
  relayout();
  updateGeometry();
}

void ResponsiveGrid::clear() {
  // Gone once the event that led here is done.
  for (QWidget* cell : std::exchange(cells_, {})) {
    // Hidden at once, because deleteLater leaves the cell alive until control returns to the event
    // loop.
    cell->hide();
    cell->deleteLater();
  }
  updateGeometry();
}

void ResponsiveGrid::resizeEvent(QResizeEvent*) { relayout(); }

void ResponsiveGrid::relayout() {
  const int w = width();
  const int columns = columnsFor(w);
  const int cellW = std::max(0, (w - 2 * kMargin - (columns - 1) * kHGap) / columns);
  const int cellH = cellHeight(w);
  for (int i = 0; i < cells_.size(); ++i) {
    const int row = i / columns;
    const int column = i % columns;
    cells_[i]->setGeometry(kMargin + column * (cellW + kHGap), row * (cellH + kVGap), cellW, cellH);
  }
}

}  // namespace corvane::app
