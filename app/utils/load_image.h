#pragma once

#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QString>
#include <QWidget>
#include <optional>

class QVariantAnimation;

// Artwork from a text: a local file, a network image through the image cache, or the app's
// placeholder, with failed addresses remembered for the rest of the run.
namespace corvane::app {

// How an image fills its box.
enum class ImageFit { fill, contain, cover, fitWidth, fitHeight, none, scaleDown };

// Where an image comes from, and its decoding.
class ImageSource {
 public:
  enum class Kind { localFile, network, asset };

  static ImageSource file(QString path) { return ImageSource(Kind::localFile, std::move(path)); }
  static ImageSource network(QString url) { return ImageSource(Kind::network, std::move(url)); }
  static ImageSource asset(QString name) { return ImageSource(Kind::asset, std::move(name)); }

  Kind kind() const { return kind_; }
  const QString& location() const { return location_; }

  // The decoded image, at exactly `exactSize` when that is valid, else at most `decodeWidth`
  // pixels wide (0: as stored) with its aspect ratio. Throws std::runtime_error when the
  // image cannot be read or decoded.
  QCoro::Task<QImage> load(int decodeWidth = 0, QSize exactSize = {}) const;

  bool operator==(const ImageSource&) const = default;

 private:
  ImageSource(Kind kind, QString location) : kind_(kind), location_(std::move(location)) {}
  Kind kind_;
  QString location_;
};

// Local paths already seen to exist (emptied when it reaches 2000) and network addresses that
// failed to load (kept for the rest of the run).
QSet<QString>& _existingLocalPaths();
QSet<QString>& _failedImageUrls();

// Present, not blank, and an http or https address with a host.
bool _isValidNetworkUrl(const std::optional<QString>& text);
// The existing local file the text names (a path, a file URI, a share or a drive path).
std::optional<QString> _resolveLocalImageFile(const std::optional<QString>& text);
// Pixels to decode a picture laid out `width` logical pixels wide at that pixel ratio.
int _memCacheWidth(std::optional<qreal> width, qreal devicePixelRatio);

// The image source of the artwork without fallbacks on error: local files first, then the
// network address, else the placeholder asset.
ImageSource getImageProviderSync(const std::optional<QString>& imageUrl,
                                 const std::optional<QString>& fallbackUrl = std::nullopt);

// What an image component shows for its two addresses, before anything is loaded.
struct ImageContentPlan {
  enum class Kind { localFile, placeholder, network };
  Kind kind = Kind::placeholder;
  // The file shown (localFile), or the local fallback file shown when the network fails.
  QString file;
  QString primary;
  std::optional<QString> secondary;

  bool operator==(const ImageContentPlan&) const = default;
};
ImageContentPlan _buildImageContent(const std::optional<QString>& imageUrl,
                                    const std::optional<QString>& fallbackUrl);

// What a network plan came to once loaded: the image of the address or file that answered, or
// the placeholder. Each address that fails is remembered in _failedImageUrls.
struct PlannedImage {
  enum class Kind { placeholder, localFile, network };
  Kind kind = Kind::placeholder;
  QString location;
  QImage image;
};
// Loads a network plan: its primary address, then the local fallback file or the secondary
// address (unless that one failed before), else the placeholder. Images are decoded at most
// `decodeWidth` wide with their aspect ratio; the painter crops them to their box.
QCoro::Task<PlannedImage> loadPlannedImage(ImageContentPlan plan, int decodeWidth);
// The image of a local file, or the placeholder when it cannot be read.
PlannedImage plannedFileImage(const QString& path, int decodeWidth);

// The rectangle an image of that size takes inside the box.
QRectF fittedImageRect(QSizeF image, const QRectF& box, ImageFit fit);

// Every cover, thumbnail and banner: shows a local file, a network image (fading in over the
// loading picture, falling back to the other address or file when it fails) or the placeholder.
class LoadImageCached : public QWidget {
  Q_OBJECT

 public:
  struct Shown {
    enum class Kind { placeholder, lazyLoading, localFile, network };
    Kind kind = Kind::placeholder;
    QString location;
    bool operator==(const Shown&) const = default;
  };

  LoadImageCached(std::optional<QString> imageUrl, std::optional<QString> fallbackUrl = {},
                  ImageFit fit = ImageFit::cover, std::optional<qreal> width = {},
                  std::optional<qreal> height = {}, QWidget* parent = nullptr);
  ~LoadImageCached() override;

  // Shows other addresses, forgetting any load still running for the old ones.
  void setImageUrls(std::optional<QString> imageUrl, std::optional<QString> fallbackUrl);

  const Shown& shown() const { return shown_; }
  const QImage& image() const { return image_; }
  QSize sizeHint() const override;

 Q_SIGNALS:
  // After every change of what is shown.
  void shownChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void build();
  void show(Shown::Kind kind, QString location, QImage image, bool fadeIn = false);
  void showFile(const QString& path);
  void showPlaceholder();
  static QCoro::Task<> loadNetwork(QPointer<LoadImageCached> self, quint64 generation,
                                   ImageContentPlan plan, int decodeWidth);
  void showPlanned(PlannedImage loaded);

  std::optional<QString> imageUrl_;
  std::optional<QString> fallbackUrl_;
  ImageFit fit_;
  std::optional<qreal> width_;
  std::optional<qreal> height_;
  quint64 generation_ = 0;
  Shown shown_;
  QImage image_;
  qreal opacity_ = 1.0;
  QVariantAnimation* fade_ = nullptr;
};

}  // namespace corvane::app
