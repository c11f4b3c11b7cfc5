#pragma once

#include <QImage>
#include <QVariantAnimation>
#include <QWidget>
#include <optional>

namespace corvane::app {

class LoadImageCached;

// A small, heavily blurred copy of an artwork stretched over the widget. Each artwork is blurred
// once into a 256 x 256 texture kept by the shared blur cache; a new artwork cross-fades in over
// 450 ms.
class AmbientArtworkTexture : public QWidget {
  Q_OBJECT
 public:
  static constexpr int textureSize = 256;

  AmbientArtworkTexture(QString url, std::optional<QString> fallbackUrl = {},
                        QWidget* parent = nullptr);
  void setUrls(QString url, std::optional<QString> fallbackUrl = {});
  const QImage& texture() const { return texture_; }
  // The texture made from an image: squeezed to a square, drawn 24 px past every edge and
  // blurred (exposed for tests).
  static QImage blurredTexture(const QImage& source);
  // How many textures were made, across all instances.
  static int texturesMade();

 Q_SIGNALS:
  void textureChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void onImage();
  void show(QImage texture);

  QString url_;
  std::optional<QString> fallbackUrl_;
  LoadImageCached* loader_;
  QImage texture_;
  QImage previous_;
  QVariantAnimation fade_;
};

}  // namespace corvane::app
