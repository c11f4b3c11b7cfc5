#include "app/screens/widgets/flow_layout.h"

#include <QWidget>
#include <algorithm>

namespace corvane::app {

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent), spacing_(spacing) {
  setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;  // NOLINT(cppcoreguidelines-owning-memory)
}

QLayoutItem* FlowLayout::takeAt(int index) {
  return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  place(rect, true);
}

QSize FlowLayout::minimumSize() const {
  QSize size;
  for (QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
  return size;
}

int FlowLayout::place(const QRect& rect, bool apply) const {
  int x = rect.x();
  int y = rect.y();
  int rowHeight = 0;
  // The items of the row being filled, placed once the row is complete (to centre it).
  QList<std::pair<QLayoutItem*, QRect>> row;
  const auto finishRow = [&] {
    if (row.isEmpty()) return;
    const int shift = centred_ ? (rect.right() + 1 - (row.last().second.right() + 1)) / 2 : 0;
    if (apply) {
      for (const auto& [item, box] : row) item->setGeometry(box.translated(shift, 0));
    }
    row.clear();
  };
  for (QLayoutItem* item : items_) {
    if (item->widget() && item->widget()->isHidden()) continue;  // a hidden chip takes no room
    const QSize hint = item->sizeHint();
    if (x + hint.width() > rect.right() + 1 && rowHeight > 0) {
      finishRow();
      x = rect.x();
      y += rowHeight + spacing_;
      rowHeight = 0;
    }
    row.append({item, QRect(QPoint(x, y), hint)});
    x += hint.width() + spacing_;
    rowHeight = std::max(rowHeight, hint.height());
  }
  finishRow();
  return y + rowHeight - rect.y();
}

}  // namespace corvane::app
