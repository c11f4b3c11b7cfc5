#include "app/utils/load_image.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QRegularExpression>
#include <QUrl>
#include <QVariantAnimation>
#include <cmath>
#include <stdexcept>

#include "app/core/theme/motion.h"
#include "app/utils/image_assets.h"
#include "app/utils/network_image_cache.h"

namespace corvane::app {

namespace {

constexpr qsizetype kMaxKnownPaths = 2000;
constexpr int kFadeInMs = 300;

std::optional<QString> trimmedText(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  const QString trimmed = text->trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

QImage decode(QImageReader& reader, int decodeWidth, QSize exactSize) {
  reader.setAutoTransform(true);
  if (exactSize.isValid() && !exactSize.isEmpty()) {
    reader.setScaledSize(exactSize);
  } else if (decodeWidth > 0) {
    const QSize stored = reader.size();
    if (stored.isValid() && stored.width() > decodeWidth) {
      const int height =
          std::max(1, int(std::lround(double(stored.height()) * decodeWidth / stored.width())));
      reader.setScaledSize(QSize(decodeWidth, height));
    }
  }
  QImage image = reader.read();
  if (image.isNull()) {
    throw std::runtime_error("Image could not be decoded: " + reader.errorString().toStdString());
  }
  return image;
}

QImage readFile(const QString& path, int decodeWidth, QSize exactSize) {
  QImageReader reader(path);
  return decode(reader, decodeWidth, exactSize);
}

}  // namespace

QCoro::Task<QImage> ImageSource::load(int decodeWidth, QSize exactSize) const {
  switch (kind_) {
    case Kind::localFile:
      co_return readFile(location_, decodeWidth, exactSize);
    case Kind::network: {
      auto fetching = NetworkImageCache::instance().fetch(location_);
      QByteArray bytes = co_await fetching;
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::ReadOnly);
      QImageReader reader(&buffer);
      co_return decode(reader, decodeWidth, exactSize);
    }
    case Kind::asset:
      break;
  }
  QImage image = appAssetImage(location_);
  if (image.isNull()) throw std::runtime_error("Unknown image asset");
  if (exactSize.isValid() && !exactSize.isEmpty()) {
    image = image.scaled(exactSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  } else if (decodeWidth > 0 && image.width() > decodeWidth) {
    image = image.scaledToWidth(decodeWidth, Qt::SmoothTransformation);
  }
  co_return image;
}

QSet<QString>& _existingLocalPaths() {
  static QSet<QString> paths;
  return paths;
}

QSet<QString>& _failedImageUrls() {
  static QSet<QString> urls;
  return urls;
}

bool _isValidNetworkUrl(const std::optional<QString>& text) {
  const auto trimmed = trimmedText(text);
  if (!trimmed) return false;
  const QUrl url(*trimmed, QUrl::TolerantMode);
  if (!url.isValid()) return false;
  const QString scheme = url.scheme().toLower();
  return (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")) &&
         !url.host().isEmpty();
}

std::optional<QString> _resolveLocalImageFile(const std::optional<QString>& text) {
  const auto trimmed = trimmedText(text);
  if (!trimmed) return std::nullopt;
  QString value = *trimmed;
  QString path;
  const QUrl url(value, QUrl::TolerantMode);
  if (url.isValid() && url.scheme().toLower() == QStringLiteral("file")) path = url.toLocalFile();
  if (path.isEmpty()) {
    if (value.startsWith(QStringLiteral("file://"))) value = value.mid(7);
    static const QRegularExpression drivePath(QStringLiteral("^[a-zA-Z]:[\\\\/]"));
    if (value.startsWith(u'/') || value.startsWith(QStringLiteral("\\\\")) ||
        drivePath.match(value).hasMatch()) {
      path = value;
    }
  }
  if (path.isEmpty()) return std::nullopt;
  auto& known = _existingLocalPaths();
  if (known.contains(path)) return path;
  if (!QFileInfo::exists(path)) return std::nullopt;
  if (known.size() >= kMaxKnownPaths) known.clear();
  known.insert(path);
  return path;
}

int _memCacheWidth(std::optional<qreal> width, qreal devicePixelRatio) {
  if (!width) return 500;
  const double pixels = std::ceil(*width * devicePixelRatio);
  return int(std::clamp(pixels, 100.0, 1500.0));
}

ImageSource getImageProviderSync(const std::optional<QString>& imageUrl,
                                 const std::optional<QString>& fallbackUrl) {
  if (auto file = _resolveLocalImageFile(imageUrl)) return ImageSource::file(*file);
  const bool imageIsNetwork = _isValidNetworkUrl(imageUrl);
  if (!imageIsNetwork) {
    if (auto file = _resolveLocalImageFile(fallbackUrl)) return ImageSource::file(*file);
  }
  std::optional<QString> address = imageUrl;
  if (!imageIsNetwork) {
    if (!_isValidNetworkUrl(fallbackUrl)) return ImageSource::asset(kLogoAsset);
    address = fallbackUrl;
  }
  return ImageSource::network(address->trimmed());
}

ImageContentPlan _buildImageContent(const std::optional<QString>& imageUrl,
                                    const std::optional<QString>& fallbackUrl) {
  using Kind = ImageContentPlan::Kind;
  if (auto file = _resolveLocalImageFile(imageUrl)) return {Kind::localFile, *file, {}, {}};
  const auto fallbackFile = _resolveLocalImageFile(fallbackUrl);
  const bool imageIsNetwork = _isValidNetworkUrl(imageUrl);
  const bool fallbackIsNetwork = _isValidNetworkUrl(fallbackUrl);
  if (fallbackFile && !imageIsNetwork) return {Kind::localFile, *fallbackFile, {}, {}};
  if (!imageIsNetwork && !fallbackIsNetwork) return {};
  const QString primary = (imageIsNetwork ? imageUrl : fallbackUrl)->trimmed();
  std::optional<QString> secondary;
  if (imageIsNetwork && fallbackIsNetwork) secondary = fallbackUrl->trimmed();
  const auto& failed = _failedImageUrls();
  if (failed.contains(primary) && (!secondary || failed.contains(*secondary))) return {};
  return {Kind::network, fallbackFile.value_or(QString()), primary, secondary};
}

PlannedImage plannedFileImage(const QString& path, int decodeWidth) {
  try {
    return {PlannedImage::Kind::localFile, path, readFile(path, decodeWidth, {})};
  } catch (const std::exception&) {
    return {};
  }
}

QCoro::Task<PlannedImage> loadPlannedImage(ImageContentPlan plan, int decodeWidth) {
  auto& failed = _failedImageUrls();
  // Each address is awaited into a variable of its own: the compiler mishandles an await
  // inside a braced initialiser.
  QImage image;
  try {
    auto loading = ImageSource::network(plan.primary).load(decodeWidth);
    image = co_await loading;
  } catch (const std::exception&) {
    failed.insert(plan.primary);
  }
  if (!image.isNull()) co_return PlannedImage{PlannedImage::Kind::network, plan.primary, image};
  if (!plan.file.isEmpty()) co_return plannedFileImage(plan.file, decodeWidth);
  if (!plan.secondary || failed.contains(*plan.secondary)) co_return PlannedImage{};
  try {
    auto loading = ImageSource::network(*plan.secondary).load(decodeWidth);
    image = co_await loading;
  } catch (const std::exception&) {
    failed.insert(*plan.secondary);
  }
  if (!image.isNull()) co_return PlannedImage{PlannedImage::Kind::network, *plan.secondary, image};
  co_return PlannedImage{};
}

QRectF fittedImageRect(QSizeF image, const QRectF& box, ImageFit fit) {
  if (image.isEmpty() || box.isEmpty()) return box;
  QSizeF size = image;
  switch (fit) {
    case ImageFit::fill:
      size = box.size();
      break;
    case ImageFit::contain:
      size = image.scaled(box.size(), Qt::KeepAspectRatio);
      break;
    case ImageFit::cover:
      size = image.scaled(box.size(), Qt::KeepAspectRatioByExpanding);
      break;
    case ImageFit::fitWidth:
      size = QSizeF(box.width(), image.height() * box.width() / image.width());
      break;
    case ImageFit::fitHeight:
      size = QSizeF(image.width() * box.height() / image.height(), box.height());
      break;
    case ImageFit::none:
      break;
    case ImageFit::scaleDown:
      if (image.width() > box.width() || image.height() > box.height()) {
        size = image.scaled(box.size(), Qt::KeepAspectRatio);
      }
      break;
  }
  return QRectF(box.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

LoadImageCached::LoadImageCached(std::optional<QString> imageUrl,
                                 std::optional<QString> fallbackUrl, ImageFit fit,
                                 std::optional<qreal> width, std::optional<qreal> height,
                                 QWidget* parent)
    : QWidget(parent),
      imageUrl_(std::move(imageUrl)),
      fallbackUrl_(std::move(fallbackUrl)),
      fit_(fit),
      width_(width),
      height_(height) {
  if (width_ || height_) {
    setFixedSize(
        QSize(int(std::lround(width_.value_or(0))), int(std::lround(height_.value_or(0)))));
    if (!width_) setMaximumWidth(QWIDGETSIZE_MAX);
    if (!height_) setMaximumHeight(QWIDGETSIZE_MAX);
  }
  build();
}

LoadImageCached::~LoadImageCached() = default;

void LoadImageCached::setImageUrls(std::optional<QString> imageUrl,
                                   std::optional<QString> fallbackUrl) {
  imageUrl_ = std::move(imageUrl);
  fallbackUrl_ = std::move(fallbackUrl);
  build();
}

QSize LoadImageCached::sizeHint() const {
  if (width_ || height_) {
    return QSize(int(std::lround(width_.value_or(height_.value_or(0)))),
                 int(std::lround(height_.value_or(width_.value_or(0)))));
  }
  return QSize(160, 160);
}

void LoadImageCached::build() {
  ++generation_;
  const ImageContentPlan plan = _buildImageContent(imageUrl_, fallbackUrl_);
  switch (plan.kind) {
    case ImageContentPlan::Kind::localFile:
      showFile(plan.file);
      return;
    case ImageContentPlan::Kind::placeholder:
      showPlaceholder();
      return;
    case ImageContentPlan::Kind::network:
      break;
  }
  show(Shown::Kind::lazyLoading, QString(), appAssetImage(kLazyLoadingAsset));
  loadNetwork(QPointer<LoadImageCached>(this), generation_, plan,
              _memCacheWidth(width_, devicePixelRatioF()));
}

void LoadImageCached::show(Shown::Kind kind, QString location, QImage image, bool fadeIn) {
  shown_ = Shown{kind, std::move(location)};
  image_ = std::move(image);
  if (fade_) fade_->stop();
  opacity_ = 1.0;
  if (fadeIn) {
    if (!fade_) {
      fade_ = new QVariantAnimation(this);
      fade_->setDuration(kFadeInMs);
      connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        opacity_ = value.toReal();
        update();
      });
    }
    opacity_ = 0.0;
    fade_->setStartValue(0.0);
    fade_->setEndValue(1.0);
    startAnimation(fade_);
  }
  update();
  Q_EMIT shownChanged();
}

void LoadImageCached::showFile(const QString& path) {
  showPlanned(plannedFileImage(path, _memCacheWidth(width_, devicePixelRatioF())));
}

void LoadImageCached::showPlaceholder() {
  show(Shown::Kind::placeholder, QString(), appAssetImage(kLogoAsset));
}

QCoro::Task<> LoadImageCached::loadNetwork(QPointer<LoadImageCached> self, quint64 generation,
                                           ImageContentPlan plan, int decodeWidth) {
  auto loading = loadPlannedImage(std::move(plan), decodeWidth);
  PlannedImage loaded = co_await loading;
  if (self && self->generation_ == generation) self->showPlanned(std::move(loaded));
}

void LoadImageCached::showPlanned(PlannedImage loaded) {
  switch (loaded.kind) {
    case PlannedImage::Kind::network:
      show(Shown::Kind::network, std::move(loaded.location), std::move(loaded.image), true);
      return;
    case PlannedImage::Kind::localFile:
      show(Shown::Kind::localFile, std::move(loaded.location), std::move(loaded.image));
      return;
    case PlannedImage::Kind::placeholder:
      showPlaceholder();
      return;
  }
}

void LoadImageCached::paintEvent(QPaintEvent*) {
  if (image_.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setClipRect(rect());
  painter.setOpacity(opacity_);
  const QSizeF logical = QSizeF(image_.size()) / image_.devicePixelRatio();
  painter.drawImage(fittedImageRect(logical, QRectF(rect()), fit_), image_);
}

}  // namespace corvane::app
