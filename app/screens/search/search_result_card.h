#pragma once

#include <QList>
#include <optional>

#include <QWidget>

namespace corvane::app {

// Lays its cells out in as many equal columns as its own width holds; the cell height is the
// column width plus a fixed extra for the text under the artwork.
class ResponsiveGrid : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMargin = 16;
  static constexpr int kHGap = 16;
  static constexpr int kVGap = 20;
  static constexpr int kBottom = 12;

  explicit ResponsiveGrid(int extraHeight, QWidget* parent = nullptr);
  void addCell(QWidget* cell);
  // Removes every cell, for a new set of results.
  void clear();
  int count() const { return static_cast<int>(cells_.size()); }
  int columns() const { return columnsFor(width()); }

  // ceil((width - 32 + 16) / 186), within 2..8.
  static int columnsFor(int width);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  int cellHeight(int width) const;
  void relayout();

  int extraHeight_;
  QList<QWidget*> cells_;
};

}  // namespace corvane::app
