/*
 * Paints a backdrop in three layers: a palette fill, a child that draws the blurred artwork, and a
 * plain child on top for the gradients. A widget's children paint after it, so the shading needs a
 * child of its own to lie over the artwork; an event filter draws it from here.
 */
#include "app/screens/player/artwork_ambient_background.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include "app/core/theme/app_theme.h"
#include "app/screens/player/ambient_artwork_texture.h"

namespace corvane::app {

ArtworkAmbientBackground::ArtworkAmbientBackground(QString url,
                                                   std::optional<QString> fallbackUrl,
                                                   QWidget* parent)
    : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, AppColors::playerBackdrop);
  setPalette(palette);
  texture_ = new AmbientArtworkTexture(std::move(url), std::move(fallbackUrl), this);
  // Created after the texture, so as the later sibling it stacks above it.
  shade_ = new QWidget(this);
  shade_->setAttribute(Qt::WA_TransparentForMouseEvents);
  shade_->installEventFilter(this);
}

void ArtworkAmbientBackground::setUrls(QString url, std::optional<QString> fallbackUrl) {
  texture_->setUrls(std::move(url), std::move(fallbackUrl));
}

void ArtworkAmbientBackground::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // No layout manages the two children, so both are sized here.
  texture_->setGeometry(rect());
  shade_->setGeometry(rect());
}

bool ArtworkAmbientBackground::eventFilter(QObject* watched, QEvent* event) {
  if (watched != shade_ || event->type() != QEvent::Paint) return QWidget::eventFilter(watched, event);
  QPainter p(shade_);
  const QRectF area(shade_->rect());
  QLinearGradient diagonal(area.topLeft(), area.bottomRight());
  auto shade = [](QColor c, int alpha) {
    c.setAlpha(alpha);
    return c;
  };
  diagonal.setColorAt(0, shade(AppColors::artworkShade, 0x99));
  diagonal.setColorAt(0.55, shade(AppColors::artworkShade, 0xC7));
  diagonal.setColorAt(1, shade(AppColors::artworkShade, 0xE6));
  p.fillRect(area, diagonal);
  // Centred at (-0.5, -0.15) in coordinates that run from -1 to 1 across the area.
  const QPointF centre(area.width() * 0.25, area.height() * 0.425);
  // An area of 1000 x 600 gets its centre at (250, 255) and a radius of 720; beyond the radius the
  // last colour continues.
  QRadialGradient vignette(centre, 1.2 * std::min(area.width(), area.height()));
  vignette.setColorAt(0, shade(AppColors::artworkVignette, 0));
  vignette.setColorAt(1, shade(AppColors::artworkVignette, 0x99));
  p.fillRect(area, vignette);
  return true;
}

}  // namespace corvane::app
