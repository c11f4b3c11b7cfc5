#include "app/core/theme/app_theme.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollArea>
#include <QScroller>
#include <QScrollerProperties>
#include <QWidget>
#include <algorithm>

namespace corvane::app {

namespace {

QString hex(const QColor& c) { return c.name(QColor::HexRgb); }

QString rgba(const QColor& c) {
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(c.red())
      .arg(c.green())
      .arg(c.blue())
      .arg(c.alpha());
}

}  // namespace

ThemeData AppTheme::defaultThemeData() const {
  using namespace AppColors;
  ThemeData theme;

  QPalette& p = theme.palette;
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    p.setColor(group, QPalette::Window, background);
    p.setColor(group, QPalette::WindowText, text);
    p.setColor(group, QPalette::Base, background);
    p.setColor(group, QPalette::AlternateBase, surfaceContainerHighest);
    p.setColor(group, QPalette::Text, text);
    p.setColor(group, QPalette::Button, background);
    p.setColor(group, QPalette::ButtonText, text);
    p.setColor(group, QPalette::Highlight, accent);
    p.setColor(group, QPalette::HighlightedText, text);
    p.setColor(group, QPalette::ToolTipBase, popupMenu);
    p.setColor(group, QPalette::ToolTipText, text);
    p.setColor(group, QPalette::PlaceholderText,
               QColor(text.red(), text.green(), text.blue(), 0x99));
    p.setColor(group, QPalette::Link, accent);
  }

  theme.font.setFamilies({fontFamily});

  for (int i = 0; i < 9; ++i) {
    QColor shade = accent;
    shade.setAlphaF((i + 1) / 10.0);
    theme.primarySwatch[i] = shade;
  }
  theme.primarySwatch[9] = accent;

  theme.switches = SwitchTheme{
      .thumb = text,
      .trackSelected = secondAccent,
      .trackUnselected = Qt::transparent,
      .outlineSelected = secondAccent,
      .outlineUnselected = accent,
  };

  theme.styleSheet =
      QStringLiteral(
          "QScrollBar:vertical { width: %1px; background: transparent; margin: 0; }"
          "QScrollBar:horizontal { height: %1px; background: transparent; margin: 0; }"
          "QScrollBar::handle { background: %3; border-radius: %2px; min-height: 20px; "
          "min-width: 20px; }"
          "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
          "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"
          "QMenu { background: %4; color: %5; }"
          "QMenu::item:selected { background: %6; }"
          "QComboBox QAbstractItemView { background: %7; color: %5; }"
          "QProgressBar::chunk { background: %3; }"
          "QLineEdit, QTextEdit, QPlainTextEdit { selection-background-color: %3; }")
          .arg(theme.scrollbarThickness)
          .arg(theme.scrollbarRadius)
          .arg(hex(accent), hex(popupMenu), hex(text), rgba(theme.primarySwatch[1]),
               hex(background));
  return theme;
}

void AppTheme::apply(QWidget* root) const {
  // Under a style sheet a widget takes the application's palette, not its parent's: with the
  // theme's palette as the application's, every widget of the root and every window it opens
  // (dialogs, menus, tooltips, a field's popup) starts dark with light text. The sheet names no
  // text colour of its own, which would paint over the colours of a widget's palette (a field's
  // text and hint).
  QApplication::setPalette(defaultThemeData().palette);
  applyPaletteAndFont(root);
  root->setStyleSheet(defaultThemeData().styleSheet);
  root->setAutoFillBackground(true);
}

void AppTheme::applyPaletteAndFont(QWidget* widget) const {
  const ThemeData theme = defaultThemeData();
  widget->setPalette(theme.palette);
  QFont font = widget->font();
  font.setFamilies(theme.font.families());
  widget->setFont(font);
}

QString widthClassFor(int width) {
  if (width <= 450) return QStringLiteral("MOBILE");
  if (width <= 800) return QStringLiteral("TABLET");
  if (width <= 1920) return QStringLiteral("DESKTOP");
  return QStringLiteral("4K");
}

QColor withAlpha(QColor color, qreal alpha) {
  color.setAlphaF(float(color.alphaF() * alpha));
  return color;
}

void setTextColor(QWidget* widget, const QColor& color) {
  // A rule of the widget's own, not its palette: under a style sheet a palette set after the
  // widget was polished is put back at its next polish (a parent's sheet changing, a move to
  // another parent), while the widget's own rule wins over every inherited one and is read at
  // every paint.
  widget->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(color)));
}

QColor blendColors(const QColor& from, const QColor& to, qreal t) {
  if (t >= 1) return to;
  auto at = [t](float a, float b) { return a + (b - a) * float(t); };
  return QColor::fromRgbF(at(from.redF(), to.redF()), at(from.greenF(), to.greenF()),
                          at(from.blueF(), to.blueF()), at(from.alphaF(), to.alphaF()));
}

QString cssColor(const QColor& color, qreal alpha) {
  // The opacity as a fraction: the style-sheet parser reads a whole 1 (or 0) as a fraction too,
  // so a 0..255 value of 1 would come out opaque.
  const qreal opacity = std::clamp(qreal(color.alphaF()) * alpha, 0.0, 1.0);
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(color.red())
      .arg(color.green())
      .arg(color.blue())
      .arg(QString::number(opacity, 'f', 3));
}

void clearScrollBackground(QScrollArea* area) {
  area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  area->viewport()->setAutoFillBackground(false);
  if (QWidget* content = area->widget()) {
    if (content->objectName().isEmpty()) content->setObjectName(QStringLiteral("scrollContent"));
    content->setStyleSheet(
        QStringLiteral("#%1 { background: transparent; }").arg(content->objectName()));
  }
}

QFont pixelFont(int px, QFont::Weight weight) {
  // The family is set here too: under the root's style sheet a font without one falls back to
  // the application's default family instead of the root's.
  QFont font;
  font.setFamilies({AppTheme::fontFamily});
  font.setPixelSize(px);
  font.setWeight(weight);
  return font;
}

QFont scaledPixelFont(qreal px, QFont::Weight weight) {
  return pixelFont(std::max(1, int(px)), weight);
}

void CustomScrollBehavior::apply(QAbstractScrollArea* area) {
  // Touch, pen and track pad already drag through Qt's touch handling; the mouse needs the
  // left-button gesture.
  QScroller::grabGesture(area->viewport(), QScroller::LeftMouseButtonGesture);
  // Presses reach the rows at once instead of a quarter second later, replayed at wherever the
  // pointer was: a row shows it is pressed, and when the press turns into a drag the scroller
  // takes it away from the row (a release outside it), so the row does not fire.
  QScroller* scroller = QScroller::scroller(area->viewport());
  QScrollerProperties properties = scroller->scrollerProperties();
  properties.setScrollMetric(QScrollerProperties::MousePressEventDelay, 0.0);
  scroller->setScrollerProperties(properties);
}

}  // namespace corvane::app
