/*
 * Draws a bell button whose badge follows a cubit's unread number. Each state change goes through
 * follow(), which stores the new count at once and animates badge_, a scale from 0 to 1, when the
 * badge has to come or go. paintEvent() sizes the badge from both values, so count_ is already the
 * target while badge_ is still on its way.
 */
#include "app/screens/explore/notification_icon.h"

#include <QEasingCurve>
#include <QPainter>
#include <QVariantAnimation>

#include "app/blocs/notification/notification_cubit.h"
#include "app/core/theme/app_theme.h"
#include "app/screens/widgets/glyph.h"
#include "app/screens/widgets/screen_texts.h"

namespace corvane::app {

NotificationIcon::NotificationIcon(NotificationCubit* inbox, std::function<void()> onTap,
                                   QWidget* parent)
    : Clickable(parent), inbox_(inbox) {
  setObjectName(QStringLiteral("notificationIcon"));
  setFixedSize(40, 40);
  if (onTap) connect(this, &QAbstractButton::clicked, this, std::move(onTap));
  setToolTip(textsOf(parent).notificationsTitle());
  setAccessibleName(textsOf(parent).notificationsTitle());
  animation_ = new QVariantAnimation(this);
  animation_->setDuration(500);
  animation_->setEasingCurve(QEasingCurve::OutCubic);
  connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    badge_ = value.toReal();
    update();
  });
  // The first state is taken over without an animation. With a null inbox the count stays 0 and no
  // badge is drawn.
  if (inbox_) {
    count_ = inbox_->state().unread();
    badge_ = count_ > 0 ? 1.0 : 0.0;
    connect(inbox_, &StateHolderBase::stateChanged, this, &NotificationIcon::follow);
  }
}

QString NotificationIcon::badgeText() const {
  if (count_ <= 0) return {};
  return count_ < 10 ? QString::number(count_) : QStringLiteral("9+");
}

void NotificationIcon::follow() {
  const int next = inbox_->state().unread();
  if (next == count_) return;
  const bool wasShown = count_ > 0;
  count_ = next;
  // Going from 3 to 4 just repaints; crossing zero animates. Starting at the present badge_ lets a
  // badge caught half-way turn round without a jump.
  if (wasShown != (count_ > 0)) {
    animation_->stop();
    animation_->setStartValue(badge_);
    animation_->setEndValue(count_ > 0 ? 1.0 : 0.0);
    animation_->start();
  }
  update();
}

void NotificationIcon::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (isHovered()) {
    p.setPen(Qt::NoPen);
    QColor hover = AppColors::lightText;
    hover.setAlphaF(0.08);
    p.setBrush(hover);
    p.drawEllipse(QRectF(rect()));
  }
  paintGlyph(p, Glyph::bell, QRectF(8, 8, 24, 24), AppColors::lightText);
  paintFocusRing(p, 20);
  if (badge_ <= 0.01) return;
  // A shrinking badge has count_ at 0 already, so a one-digit text stands in to keep its width.
  const QString text = count_ > 0 ? badgeText() : QStringLiteral("1");
  QFont font = this->font();
  font.setPixelSize(AppTextSizes::micro);
  font.setWeight(QFont::Bold);
  const qreal w = std::max<qreal>(16, QFontMetrics(font).horizontalAdvance(text) + 8) * badge_;
  const qreal h = 16 * badge_;
  const QRectF box(width() - 4 - w, 3, w, h);
  p.setPen(Qt::NoPen);
  p.setBrush(AppColors::accent);
  p.drawRoundedRect(box, h / 2, h / 2);
  if (badge_ > 0.6 && count_ > 0) {
    p.setPen(AppColors::lightText);
    p.setFont(font);
    p.drawText(box, Qt::AlignCenter, text);
  }
}

}  // namespace corvane::app
