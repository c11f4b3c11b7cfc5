#include "app/screens/widgets/sign_board_widget.h"
#include "app/core/theme/app_theme.h"

#include <QPainter>

namespace corvane::app {

SignBoardWidget::SignBoardWidget(QString message, Glyph icon, QWidget* parent)
    : QWidget(parent), message_(std::move(message)), icon_(icon) {
  setAccessibleName(message_);
}

void SignBoardWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QColor color = AppColors::mutedText;
  QFont font;
  font.setPixelSize(AppTextSizes::body);
  const QFontMetrics metrics(font);
  const QRect textBox(16, 0, width() - 32, height());
  const QRect bounds = metrics.boundingRect(textBox, Qt::AlignHCenter | Qt::TextWordWrap, message_);
  const int total = 40 + 12 + bounds.height();
  const int top = (height() - total) / 2;
  paintGlyph(p, icon_, QRectF((width() - 40) / 2.0, top, 40, 40), color);
  p.setFont(font);
  p.setPen(color);
  p.drawText(QRect(16, top + 52, width() - 32, bounds.height()),
             Qt::AlignHCenter | Qt::TextWordWrap, message_);
}

}  // namespace corvane::app
