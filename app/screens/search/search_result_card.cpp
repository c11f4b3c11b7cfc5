#include "app/screens/search/search_result_card.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "app/core/theme/app_theme.h"
#include "app/routes/hero_transition.h"
#include "app/screens/search/search_kit.h"
#include "app/screens/widgets/rounded_image.h"

namespace corvane::app {

using search_kit::pixelFont;
using search_kit::withAlpha;

namespace {

constexpr int kTextBlock = 46;



}  // namespace

SearchResultCard::SearchResultCard(std::optional<QString> artworkUrl, QString title,
                                   QString subtitle, bool round, QWidget* parent)
    : HoverButton(parent), title_(std::move(title)), subtitle_(std::move(subtitle)),
      round_(round), url_(std::move(artworkUrl)) {
  setAccessibleName(title_);
}

void SearchResultCard::tagArtwork(const QString& item) {
  if (!heroTag_.isEmpty()) return;
  static quint64 cards = 0;
  heroTag_ = item + u'_' + QString::number(++cards);
  if (art_) HeroTransition::setTag(art_, heroTag_);
}

void SearchResultCard::resizeEvent(QResizeEvent*) {
  // The artwork's decode size follows the cell, so it is made again when the cell changes.
  const int side = std::max(1, std::min(width(), height() - kTextBlock));
  if (art_ && art_->width() == side) return;
  delete art_;
  art_ = new RoundedImage(url_, QSize(side, side), round_ ? side / 2.0 : 12, this);
  art_->setAttribute(Qt::WA_TransparentForMouseEvents);
  art_->move((width() - side) / 2, 0);
  art_->show();
  if (!heroTag_.isEmpty()) HeroTransition::setTag(art_, heroTag_);
}

void SearchResultCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (hovered() || hasFocus()) {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(-4, -4, 4, 4), 14, 14);
    p.fillPath(path, withAlpha(AppColors::text, 0.05));
  }
  const int top = art_ ? art_->height() + 8 : height() - kTextBlock + 8;
  const Qt::Alignment align = (round_ ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter;
  const QFont title = pixelFont(AppTextSizes::subtitle, QFont::DemiBold);
  p.setFont(title);
  p.setPen(AppColors::text);
  p.drawText(QRect(0, top, width(), 19), align,
             QFontMetrics(title).elidedText(title_, Qt::ElideRight, width()));
  if (subtitle_.isEmpty()) return;
  const QFont second = pixelFont(AppTextSizes::caption);
  p.setFont(second);
  p.setPen(withAlpha(AppColors::text, 0.6));
  p.drawText(QRect(0, top + 19, width(), 17), align,
             QFontMetrics(second).elidedText(subtitle_, Qt::ElideRight, width()));
}

ResponsiveGrid::ResponsiveGrid(int extraHeight, QWidget* parent)
    : QWidget(parent), extraHeight_(extraHeight) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

int ResponsiveGrid::columnsFor(int width) {
  const int columns = static_cast<int>(std::ceil((width - 2 * kMargin + kHGap) / 186.0));
  return std::clamp(columns, 2, 8);
}

int ResponsiveGrid::cellHeight(int width) const {
  const int columns = columnsFor(width);
  const int cell = (width - 2 * kMargin - (columns - 1) * kHGap) / columns;
  return std::max(0, cell) + extraHeight_;
}

int ResponsiveGrid::heightForWidth(int width) const {
  if (cells_.isEmpty()) return 0;
  const int columns = columnsFor(width);
  const int rows = (static_cast<int>(cells_.size()) + columns - 1) / columns;
  return rows * cellHeight(width) + (rows - 1) * kVGap + kBottom;
}

QSize ResponsiveGrid::sizeHint() const {
  const int w = width() > 0 ? width() : 600;
  return {w, heightForWidth(w)};
}

void ResponsiveGrid::addCell(QWidget* cell) {
  cell->setParent(this);
  cells_.append(cell);
  cell->show();
  relayout();
  updateGeometry();
}

void ResponsiveGrid::resizeEvent(QResizeEvent*) { relayout(); }

void ResponsiveGrid::relayout() {
  const int w = width();
  const int columns = columnsFor(w);
  const int cellW = std::max(0, (w - 2 * kMargin - (columns - 1) * kHGap) / columns);
  const int cellH = cellHeight(w);
  for (int i = 0; i < cells_.size(); ++i) {
    const int row = i / columns;
    const int column = i % columns;
    cells_[i]->setGeometry(kMargin + column * (cellW + kHGap), row * (cellH + kVGap), cellW, cellH);
  }
}

}  // namespace corvane::app
