#include "app/screens/widgets/sign_board_widget.h"

#include <QPainter>

#include "app/core/theme/app_theme.h"

namespace corvane::app {

namespace {

constexpr int kIcon = 40;
constexpr int kIconSpace = 8;
constexpr int kSide = 16;

QFont messageFont() {
  QFont font;
  font.setPixelSize(AppTextSizes::subtitle);
  return font;
}

QColor boardColor() {
  QColor color = AppColors::lightText;
  color.setAlphaF(0.7);
  return color;
}

}  // namespace

SignBoardWidget::SignBoardWidget(QString message, Glyph icon, QWidget* parent)
    : QWidget(parent), message_(std::move(message)), icon_(icon) {
  setAccessibleName(message_);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

int SignBoardWidget::heightForWidth(int width) const {
  const QFontMetrics metrics(messageFont());
  const QRect bounds = metrics.boundingRect(QRect(0, 0, std::max(1, width - 2 * kSide), 10000),
                                            Qt::AlignHCenter | Qt::TextWordWrap, message_);
  return kIconSpace + kIcon + kIconSpace + bounds.height() + kIconSpace;
}

void SignBoardWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor color = boardColor();
  const QFont font = messageFont();
  const QFontMetrics metrics(font);
  const QRect textBox(kSide, 0, width() - 2 * kSide, height());
  const QRect bounds = metrics.boundingRect(textBox, Qt::AlignHCenter | Qt::TextWordWrap, message_);
  const int total = kIconSpace + kIcon + kIconSpace + bounds.height();
  const int top = (height() - total) / 2 + kIconSpace;
  paintGlyph(p, icon_, QRectF((width() - kIcon) / 2.0, top, kIcon, kIcon), color);
  p.setFont(font);
  p.setPen(color);
  p.drawText(QRect(kSide, top + kIcon + kIconSpace, width() - 2 * kSide, bounds.height()),
             Qt::AlignHCenter | Qt::TextWordWrap, message_);
}

}  // namespace corvane::app
