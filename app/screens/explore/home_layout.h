#pragma once

// The layout pieces the home page, its chart carousel and its shelves share: the metrics that
// size the carousel and the track columns, the placeholder box of loading states, the two shelf
// titles and the animated shelf scroll.

#include <QLabel>
#include <QWidget>
#include <functional>

#include "app/screens/widgets/clickable.h"

class QScrollBar;

namespace corvane::app {

// Computed from the width the page is laid out in and the window's height. A width of exactly
// 450 counts as narrow, exactly 800 as medium.
struct HomeMetrics {
  static constexpr int narrowWidth = 450;
  static constexpr int mediumWidth = 800;

  double width = 0;
  double height = 0;

  // The share of the width one chart card takes.
  double chartFraction() const;
  double chartHeight() const;
  // The width of one column of a track shelf.
  double trackColumnWidth() const;
  bool operator==(const HomeMetrics&) const = default;
};

// A placeholder box with rounded corners in a faint tint.
class HomeSkeleton : public QWidget {
  Q_OBJECT
 public:
  HomeSkeleton(int width, int height, qreal radius, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  qreal radius_;
};

// A shelf's title: one line cut with an ellipsis, accent colour, bold, indented 20 pixels.
class HomeSectionTitle : public QWidget {
  Q_OBJECT
 public:
  explicit HomeSectionTitle(QString title, QWidget* parent = nullptr);
  const QString& title() const { return title_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString title_;
};

// A strip 40 pixels wide with the title turned to read from bottom to top; with an action it
// is clickable (pointer, Tab, Space and Enter) and shows the pointer cursor.
class HomeCategoryLabel : public Clickable {
  Q_OBJECT
 public:
  HomeCategoryLabel(QString title, std::function<void()> onTap, QWidget* parent = nullptr);
  const QString& title() const { return title_; }
  bool isTappable() const { return static_cast<bool>(onTap_); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString title_;
  std::function<void()> onTap_;
};

// Animates the bar to its value plus direction × step, kept inside its range, over 300 ms;
// nothing on a bar with no range yet (a list not laid out).
void scrollShelf(QScrollBar* bar, int direction, double step);

// The font and colour of the shelf titles.
QFont homeTitleFont();

}  // namespace corvane::app
