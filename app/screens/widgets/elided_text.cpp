#include "app/screens/widgets/elided_text.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "app/core/theme/app_theme.h"

namespace corvane::app {

ElidedText::ElidedText(QString text, int pixelSize, QFont::Weight weight, QColor color,
                       int maxLines, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), color_(color), maxLines_(std::max(1, maxLines)) {
  setFont(pixelFont(pixelSize, weight));
  QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void ElidedText::setText(QString text) {
  text_ = std::move(text);
  updateGeometry();
  update();
}

void ElidedText::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  update();
}

void ElidedText::setAlignment(Qt::Alignment alignment) {
  alignment_ = alignment & Qt::AlignHorizontal_Mask;
  update();
}

QStringList ElidedText::lines(int width, bool* cut) const {
  QStringList out;
  if (cut) *cut = false;
  if (width <= 0 || text_.isEmpty()) return out;
  const QFontMetrics metrics(font());
  QTextLayout layout(text_, font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    if (out.size() == maxLines_ - 1) {
      // The last line takes the rest of the text, cut to the width.
      const QString rest = text_.mid(line.textStart()).simplified();
      const QString shown = metrics.elidedText(rest, Qt::ElideRight, width);
      if (cut) *cut = shown != rest;
      out << shown;
      break;
    }
    out << text_.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return out;
}

bool ElidedText::showsAll() const {
  bool cut = false;
  lines(width(), &cut);
  return !cut;
}

int ElidedText::lineHeight() const {
  // The letters of another script come from a fallback font, whose marks above and below them
  // (Devanagari's vowel signs) may reach past the widget's own font's line: the text laid out
  // gives the height its fonts need.
  QTextLayout layout(text_, font());
  layout.beginLayout();
  const QTextLine line = layout.createLine();
  const qreal laid = line.isValid() ? line.height() : 0;
  layout.endLayout();
  return std::max(QFontMetrics(font()).lineSpacing(), int(std::ceil(laid)));
}

int ElidedText::heightForWidth(int width) const {
  const int count = std::max<int>(1, int(lines(width).size()));
  return count * lineHeight();
}

QSize ElidedText::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(text_), heightForWidth(std::max(width(), 1))};
}

QSize ElidedText::minimumSizeHint() const { return {0, lineHeight()}; }

void ElidedText::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(font());
  p.setPen(color_);
  const int spacing = lineHeight();
  const QStringList shown = lines(width());
  // Given more height than its lines take, they are centred in it.
  int y = std::max<int>(0, (height() - int(shown.size()) * spacing) / 2);
  for (const QString& line : shown) {
    p.drawText(QRect(0, y, width(), spacing), alignment_ | Qt::AlignVCenter, line);
    y += spacing;
  }
}

}  // namespace corvane::app
