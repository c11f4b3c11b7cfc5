#include "app/screens/widgets/overlay_kit.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/core/theme/app_theme.h"
#include "app/screens/widgets/clickable.h"
#include "app/screens/widgets/page_scaffold.h"

namespace corvane::app {

namespace {

QFont labelFont(QFont font) {
  font.setPixelSize(AppTextSizes::body);
  font.setWeight(QFont::DemiBold);
  return font;
}

}  // namespace

void centreScrolling(QWidget* owner, QWidget* content, int maxWidth, QMargins margins) {
  QScrollArea* scroll = pageScrollArea(owner);
  CustomScrollBehavior::apply(scroll);
  auto* page = new QWidget(scroll);
  centredColumn(page, maxWidth, margins, Qt::AlignVCenter)->addWidget(content);
  // The owner paints the backdrop through the area.
  setPageContent(scroll, page);
  auto* layout = new QVBoxLayout(owner);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scroll);
}

QLabel* overlayText(QWidget* parent, int pixelSize, qreal alpha, bool bold) {
  auto* label = new QLabel(parent);
  label->setWordWrap(true);
  // A style sheet colour: the theme's sheet sets every widget's text colour.
  setTextColor(label, withAlpha(AppColors::onBackground, alpha));
  QFont font = label->font();
  font.setPixelSize(pixelSize);
  if (bold) font.setWeight(QFont::Bold);
  label->setFont(font);
  return label;
}

OverlayCard::OverlayCard(QColor fill, QColor border, int radius, QWidget* parent)
    : QWidget(parent), fill_(fill), border_(border), radius_(radius) {}

void OverlayCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
  p.fillPath(shape, fill_);
  p.setPen(QPen(border_, 1));
  p.drawPath(shape);
}

GlyphView::GlyphView(Glyph glyph, QColor color, int glyphSize, QWidget* parent)
    : QWidget(parent), glyph_(glyph), color_(color), glyphSize_(glyphSize) {
  setFixedSize(glyphSize, glyphSize);
}

void GlyphView::setBadge(int size, QColor fill, QColor border, qreal borderWidth) {
  badgeFill_ = fill;
  badgeBorder_ = border;
  badgeBorderWidth_ = borderWidth;
  setFixedSize(size, size);
  update();
}

void GlyphView::setGlyphColor(QColor color) {
  color_ = color;
  update();
}

void GlyphView::setOpacity(qreal opacity) {
  opacity_ = opacity;
  update();
}

void GlyphView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(opacity_);
  if (badgeFill_.alpha() > 0 || badgeBorderWidth_ > 0) {
    const qreal inset = badgeBorderWidth_ / 2;
    p.setPen(badgeBorderWidth_ > 0 ? QPen(badgeBorder_, badgeBorderWidth_) : QPen(Qt::NoPen));
    p.setBrush(badgeFill_);
    p.drawEllipse(QRectF(rect()).adjusted(inset, inset, -inset, -inset));
  }
  const QPointF centre = QRectF(rect()).center();
  const qreal half = glyphSize_ / 2.0;
  paintGlyph(p, glyph_, QRectF(centre.x() - half, centre.y() - half, glyphSize_, glyphSize_),
             color_);
}

OverlayButton::OverlayButton(Kind kind, QWidget* parent) : QAbstractButton(parent), kind_(kind) {
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize OverlayButton::sizeHint() const {
  const QFontMetrics metrics(labelFont(font()));
  return {metrics.horizontalAdvance(text()) + 48, height};
}

QSize OverlayButton::minimumSizeHint() const { return {height, height}; }

void OverlayButton::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    animateClick();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void OverlayButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
  QPainterPath shape;
  shape.addRoundedRect(box, radius, radius);
  const bool hovered = underMouse();
  if (kind_ == Kind::filled) {
    QColor fill = AppColors::accent;
    if (isDown())
      fill = fill.darker(115);
    else if (hovered)
      fill = fill.lighter(110);
    p.fillPath(shape, fill);
  } else {
    p.fillPath(shape, withAlpha(AppColors::onBackground, isDown() ? 0.10 : hovered ? 0.06 : 0.0));
    p.setPen(QPen(withAlpha(AppColors::onBackground, 0.24), 1.5));
    p.drawPath(shape);
  }
  if (showsFocusRing(this)) {
    p.setPen(QPen(withAlpha(AppColors::onBackground, 0.7), 1.5));
    p.drawRoundedRect(box.adjusted(2, 2, -2, -2), radius - 2, radius - 2);
  }
  p.setPen(AppColors::onBackground);
  p.setFont(labelFont(font()));
  const QString label = p.fontMetrics().elidedText(text(), Qt::ElideRight, width() - 24);
  p.drawText(rect(), Qt::AlignCenter, label);
}

}  // namespace corvane::app
