#pragma once

#include <QList>
#include <QVariantAnimation>
#include <QWidget>

#include "app/screens/widgets/clickable.h"
#include "app/screens/widgets/glyph.h"

namespace corvane::app {

class StatefulNavigationShell;

// One branch of the navigation: its glyph and its label. The rail and the bar draw it their own
// way; a click, Space or Enter goes to its branch.
class NavDestination : public Clickable {
  Q_OBJECT
 public:
  enum class Look { rail, bar };
  NavDestination(Look look, Glyph glyph, QWidget* parent = nullptr);

  Glyph glyph() const { return glyph_; }
  QString label() const { return text(); }
  void setLabel(const QString& label);
  bool selected() const { return selected_; }
  void setSelected(bool selected);
  // The bar's compact tabs draw their label in a smaller type, at most this wide.
  void setCompact(bool compact, int labelLimit);
  bool compact() const { return compact_; }
  // The width the bar's tab takes, selected or not, in its present mode.
  int tabWidth(bool selected) const;
  // The part of the label the tab shows while its width grows or shrinks (0..1).
  void setLabelReveal(qreal reveal);
  bool showsLabel() const;
  // The label as the bar's tab draws it: whole, or cut to its limit in compact mode.
  QString shownLabel() const;

 protected:
  void paintContent(QPainter& painter) override;

 private:
  QFont labelFont() const;
  int labelWidth() const;

  Look look_;
  Glyph glyph_;
  bool selected_ = false;
  bool compact_ = false;
  int labelLimit_ = 0;
  qreal reveal_ = 0;
};

// The side rail of wide windows: the five branches as icons without labels, grouped in the
// vertical middle, the current one on an accent rectangle.
class VerticalNavBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int railWidth = 72;
  // The gap between the window's left edge and the rail.
  static constexpr int edgeGap = 4;

  explicit VerticalNavBar(StatefulNavigationShell& shell, QWidget* parent = nullptr);
  NavDestination* destination(int index) const { return destinations_.value(index); }
  int selectedIndex() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QList<NavDestination*> destinations_;
  bool labelled_ = false;
};

// The bottom bar of narrow windows: the five branches spread over the width, the current one
// widened into a pill with its label. Compact while the width is short for the labels.
class HorizontalNavBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int animationMs = 500;
  static constexpr int horizontalMargin = 10;
  static constexpr int verticalMargin = 5;

  explicit HorizontalNavBar(StatefulNavigationShell& shell, QWidget* parent = nullptr);
  NavDestination* tab(int index) const { return tabs_.value(index); }
  int selectedIndex() const { return selected_; }
  bool compact() const { return compact_; }
  bool animating() const { return slide_.state() == QAbstractAnimation::Running; }
  // Whether a bar `width` wide is compact for these labels: below 420 px, or when one label in
  // the bar's label type does not fit beside the five tabs.
  static bool isCompact(int width, const QStringList& labels, const QFont& labelFont);
  static QFont labelFont(int pixelSize = 18);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void select(int index);
  void relabel();
  void updateCompact();
  QList<QRect> tabRects(int selected) const;
  void place();

  QList<NavDestination*> tabs_;
  int selected_ = 0;
  int previous_ = 0;
  bool compact_ = false;
  bool labelled_ = false;
  QVariantAnimation slide_;
};

}  // namespace corvane::app
