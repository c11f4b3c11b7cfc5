#include "app/screens/explore/home_layout.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <algorithm>

#include "app/core/theme/app_theme.h"

namespace corvane::app {

double HomeMetrics::chartFraction() const {
  if (width <= narrowWidth) return 0.65;
  if (width <= mediumWidth) return 0.4;
  return 0.3;
}

double HomeMetrics::chartHeight() const {
  if (width > mediumWidth) return 250;
  return std::clamp(height * 0.36, 200.0, 360.0);
}

double HomeMetrics::trackColumnWidth() const {
  return (width - 40) * (width > mediumWidth ? 0.48 : 0.88);
}

HomeSkeleton::HomeSkeleton(int width, int height, qreal radius, QWidget* parent)
    : QWidget(parent), radius_(radius) {
  setFixedSize(width, height);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HomeSkeleton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor tint = AppColors::lightText;
  tint.setAlphaF(0.06);
  p.setPen(Qt::NoPen);
  p.setBrush(tint);
  p.drawRoundedRect(rect(), radius_, radius_);
}

QFont homeTitleFont() {
  QFont font;
  font.setPixelSize(AppTextSizes::sectionTitle);
  font.setBold(true);
  return font;
}

HomeSectionTitle::HomeSectionTitle(QString title, QWidget* parent)
    : QWidget(parent), title_(std::move(title)) {
  setAccessibleName(title_);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize HomeSectionTitle::sizeHint() const {
  const QFontMetrics metrics(homeTitleFont());
  return {20 + metrics.horizontalAdvance(title_), metrics.height() + 4};
}

QSize HomeSectionTitle::minimumSizeHint() const { return {40, sizeHint().height()}; }

void HomeSectionTitle::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(homeTitleFont());
  p.setPen(AppColors::accent);
  const QRect box = rect().adjusted(20, 0, -8, 0);
  p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
             p.fontMetrics().elidedText(title_, Qt::ElideRight, box.width()));
}

HomeCategoryLabel::HomeCategoryLabel(QString title, std::function<void()> onTap, QWidget* parent)
    : Clickable(parent), title_(std::move(title)), onTap_(std::move(onTap)) {
  setFixedWidth(40);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  setAccessibleName(title_);
  if (onTap_) {
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] { onTap_(); });
  } else {
    // A title without an action is no stop for the keyboard and leaves presses to the shelf.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
}

void HomeCategoryLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setFont(homeTitleFont());
  p.setPen(AppColors::accent);
  // Three quarter-turns: the text runs up the strip, its top towards the shelf's start.
  p.translate(0, height());
  p.rotate(270);
  const QRect box(0, 0, height(), width());
  p.drawText(box, Qt::AlignCenter,
             p.fontMetrics().elidedText(title_, Qt::ElideRight, box.width() - 8));
  p.resetTransform();
  paintFocusRing(p);
}

void scrollShelf(QScrollBar* bar, int direction, double step) {
  if (!bar || bar->maximum() <= bar->minimum()) return;
  const int target = std::clamp(static_cast<int>(bar->value() + direction * step), bar->minimum(),
                                bar->maximum());
  auto* animation = new QPropertyAnimation(bar, "value", bar);
  animation->setDuration(300);
  animation->setEasingCurve(QEasingCurve::InOutCubic);
  animation->setStartValue(bar->value());
  animation->setEndValue(target);
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace corvane::app
