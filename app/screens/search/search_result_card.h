#pragma once

#include <QList>
#include <optional>

#include "app/screens/search/search_kit.h"

namespace corvane::app {

class RoundedImage;

// A grid card of a search result: square (or round, for artists) artwork over a title and a
// second line.
class SearchResultCard : public search_kit::HoverButton {
  Q_OBJECT
 public:
  SearchResultCard(std::optional<QString> artworkUrl, QString title, QString subtitle, bool round,
                   QWidget* parent = nullptr);
  const QString& title() const { return title_; }
  // Gives the artwork its shared-element tag, once, when the card is made: `item` (the
  // plug-in id, "_album_" or "_playlist_" and the item's id), "_" and a number no other card
  // has, so that of two cards showing one item only the one opened flies into its page.
  void tagArtwork(const QString& item);
  const QString& heroTag() const { return heroTag_; }
  RoundedImage* artwork() const { return art_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QString title_;
  QString subtitle_;
  bool round_;
  std::optional<QString> url_;
  QString heroTag_;
  RoundedImage* art_ = nullptr;
};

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
