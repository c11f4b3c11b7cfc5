/*
 * Shows the playing track's artwork inside a controller that works the engine's volume. When the
 * player announces a media item, the loader is handed its high and low resolution addresses; when
 * the loader reports a change of the shown image, the square repaints from it. The loader is not
 * seen itself: it stays a hidden child of the square and serves as the source of the image.
 */
#include "app/screens/player/cover_image_vol_slider.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/blocs/media_player/corvane_player_cubit.h"
#include "app/screens/player/volume_drag_controller.h"
#include "app/services/corvane_music_player.h"
#include "app/utils/load_image.h"

namespace corvane::app {

namespace {

// Draws the loader's image fitted inside its square, clipped to rounded corners.
class ArtworkSquare : public QWidget {
 public:
  explicit ArtworkSquare(LoadImageCached* loader) : loader_(loader) {
    loader_->setParent(this);
    loader_->hide();
    connect(loader_, &LoadImageCached::shownChanged, this, qOverload<>(&QWidget::update));
    setMinimumSize(120, 120);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const QImage& image = loader_->image();
    if (image.isNull()) return;
    const qreal side = std::min(width(), height());
    const QRectF square((width() - side) / 2, (height() - side) / 2, side, side);
    const QRectF target = fittedImageRect(QSizeF(image.size()) / image.devicePixelRatio(),
                                          square, ImageFit::contain);
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    // The clip follows the fitted image, not the square around it, so a cover that is not square
    // still gets its own corners rounded.
    clip.addRoundedRect(target, 20, 20);
    p.setClipPath(clip);
    p.drawImage(target, image);
  }

 private:
  LoadImageCached* loader_;
};

// An empty variant counts as missing: it falls back to the plain address, and when that is empty
// too the loader is given none.
std::optional<QString> orPlain(const std::optional<QString>& variant, const QString& plain) {
  if (variant && !variant->isEmpty()) return variant;
  if (plain.isEmpty()) return std::nullopt;
  return plain;
}

}  // namespace

CoverImageVolSlider::CoverImageVolSlider(blocs::CorvanePlayerCubit& player, QWidget* parent)
    : QWidget(parent) {
  loader_ = new LoadImageCached(std::nullopt, std::nullopt, ImageFit::contain, 600, 600);
  // The square makes itself the loader's parent, so the loader is deleted with it.
  controller_ = new VolumeDragController(new ArtworkSquare(loader_),
                                         player.musicPlayer().engine(), this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(controller_);
  auto& music = player.musicPlayer();
  mediaSubscription_ = music.mediaItem.listen([this, &music](const auto&) {
    // Copies: the media item and its artwork are returned by value.
    const auto media = music.currentMedia();
    const auto art = media.thumbnail();
    loader_->setImageUrls(orPlain(art.urlHigh(), art.url()), orPlain(art.urlLow(), art.url()));
  });
}

}  // namespace corvane::app
