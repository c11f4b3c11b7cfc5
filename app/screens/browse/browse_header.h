#pragma once

#include <QList>
#include <QSize>
#include <QWidget>

class QBoxLayout;
class QLabel;
class QVBoxLayout;

namespace corvane::app {

class RoundedImage;

// The top of a browse page: its artwork and, under or beside it, a column of text lines and a
// row of actions. Compact, the parts stack and centre; wide, the artwork stands at the left and
// the column beside it reads from the left. A page adds its own lines; what else its column
// holds (a track's detail cards) keeps its own alignment.
class BrowseHeader : public QWidget {
  Q_OBJECT
 public:
  // Where the column's lines sit beside the artwork: at its bottom (an album's, a playlist's or
  // an artist's header), or at its top with the page's details under them (a track's).
  enum class Lines { atBottom, atTop };

  BrowseHeader(QSize artwork, int artworkRadius, Lines lines, QWidget* parent = nullptr);

  RoundedImage* artwork() const { return artwork_; }
  // The header's own box: artwork, then the column. Pages set its margins and the gap.
  QBoxLayout* box() const { return box_; }
  QVBoxLayout* column() const { return column_; }
  // A line of plain text that wraps its words, aligned with the header.
  QLabel* addLine(QFont font, QColor color);
  // Any other line (a text of links), aligned with the header.
  void addAligned(QWidget* line);
  // The row of actions, made with the first one, aligned with the header.
  void addAction(QWidget* action);
  QWidget* actions() const { return actions_; }

  // Stacks and centres (compact) or sets the artwork beside the column; `gap` between them.
  void setCompact(bool compact, QSize artwork, int gap);
  bool isCompact() const { return compact_; }

 private:
  Lines lines_;
  bool compact_ = true;
  QBoxLayout* box_;
  RoundedImage* artwork_;
  QWidget* text_;
  QVBoxLayout* column_;
  QWidget* actions_ = nullptr;
  QBoxLayout* actionRow_ = nullptr;
  QList<QWidget*> aligned_;
};

}  // namespace corvane::app
