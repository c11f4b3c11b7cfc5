#pragma once

#include <QWidget>
#include <optional>

namespace corvane::app {

class AmbientArtworkTexture;

// The full player's backdrop: the blurred artwork under a dark diagonal gradient and a
// vignette, so text stays readable on any artwork.
class ArtworkAmbientBackground : public QWidget {
  Q_OBJECT
 public:
  ArtworkAmbientBackground(QString url, std::optional<QString> fallbackUrl = {},
                           QWidget* parent = nullptr);
  void setUrls(QString url, std::optional<QString> fallbackUrl = {});
  AmbientArtworkTexture* texture() const { return texture_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  AmbientArtworkTexture* texture_;
  QWidget* shade_;
};

}  // namespace corvane::app
