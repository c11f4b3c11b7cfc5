#include "app/screens/widgets/library_track_row.h"
#include "app/core/theme/app_theme.h"

#include <QPainter>

#include "app/screens/widgets/rounded_image.h"

namespace corvane::app {

LibraryTrackRow::LibraryTrackRow(bridge::Track track, int trailingSpace, QWidget* parent)
    : QWidget(parent), track_(std::move(track)), trailingSpace_(trailingSpace) {
  setFixedHeight(70);
  setAccessibleName(track_.title());
  const auto& art = track_.thumbnail();
  art_ = new RoundedImage(art.urlLow().value_or(art.url()), QSize(50, 50), 8, this);
  art_->move(12, 10);
}

void LibraryTrackRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QStringList names;
  for (const auto& artist : track_.artists().get()) names << artist.name();
  const int left = 12 + 50 + 12;
  const int width = std::max(0, this->width() - left - trailingSpace_ - 8);
  const QFont title = pixelFont(AppTextSizes::body, QFont::DemiBold);
  const QFont subtitle = pixelFont(AppTextSizes::small);
  p.setFont(title);
  p.setPen(AppColors::lightText);
  p.drawText(QRect(left, 14, width, 22), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetrics(title).elidedText(track_.title(), Qt::ElideRight, width));
  p.setFont(subtitle);
  p.setPen(AppColors::mutedText);
  p.drawText(QRect(left, 36, width, 20), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetrics(subtitle).elidedText(names.join(QStringLiteral(", ")), Qt::ElideRight,
                                               width));
}

}  // namespace corvane::app
