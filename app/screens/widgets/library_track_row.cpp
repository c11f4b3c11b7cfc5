#include "app/screens/widgets/library_track_row.h"

#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QEasingCurve>
#include <algorithm>

#include "app/core/theme/app_theme.h"
#include "app/core/theme/motion.h"
#include "app/plugins/utils/async_utils.h"
#include "app/screens/widgets/clickable.h"
#include "app/screens/widgets/glyph.h"
#include "app/screens/widgets/rounded_image.h"
#include "app/screens/widgets/track_list_model.h"
#include "app/utils/image_assets.h"
#include "app/utils/load_image.h"

namespace corvane::app {

namespace {

// Inside the row: 8 px either side, and the row's tint 2 px off its top and bottom.
constexpr int kLibraryTrackRowInset = 8;
constexpr int kSurfaceMargin = 2;
constexpr int kSurfaceRadius = 14;
constexpr int kArtRadius = 10;
constexpr int kTextGap = 14;
constexpr int kPlayingGlyph = 18;
// Decoded pictures kept per list: a few screens' worth of rows.
constexpr int kKeptImages = 300;

bool hasSlot(const TrackRowLook& look) { return look.number || look.current; }

int leadingOf(const TrackRowLook& look) { return hasSlot(look) ? TrackRowPainter::numberSlot : 0; }

// How far a change that started `ms` ago has come over `duration`, along `curve` (1 when no
// change is showing).
qreal eased(std::optional<int> ms, int duration, QEasingCurve::Type curve) {
  if (!ms) return 1;
  return QEasingCurve(curve).valueForProgress(std::clamp(qreal(*ms) / duration, 0.0, 1.0));
}

// From the plain look (0) to the current look (1), as the change has come.
qreal towardsCurrent(const TrackRowLook& look, int duration) {
  const qreal done = eased(look.markChangedMs, duration, QEasingCurve::OutCubic);
  return look.current ? done : 1 - done;
}

// Draws the leading slot's content at `value` (scale and opacity; 0: gone).
void paintSwitched(QPainter& p, const QRectF& slot, qreal value,
                   const std::function<void(QPainter&, const QRectF&)>& draw) {
  if (value <= 0) return;
  p.save();
  p.setOpacity(p.opacity() * std::clamp(value, 0.0, 1.0));
  p.translate(slot.center());
  p.scale(value, value);
  p.translate(-slot.center());
  draw(p, slot);
  p.restore();
}

}  // namespace

QRect TrackRowPainter::artworkRect(const QRect& box, const TrackRowLook& look) {
  return QRect(box.left() + kLibraryTrackRowInset + leadingOf(look),
               box.top() + (box.height() - artSize) / 2, artSize, artSize);
}

QRect TrackRowPainter::moreButtonRect(const QRect& box, const TrackRowLook& look) {
  if (!look.moreButton) return {};
  return QRect(box.right() - kLibraryTrackRowInset - moreSize + 1,
               box.top() + (box.height() - moreSize) / 2, moreSize, moreSize);
}

QRect TrackRowPainter::deleteButtonRect(const QRect& box, const TrackRowLook& look) {
  if (!look.deleteButton) return {};
  const QRect more = moreButtonRect(box, look);
  const int right = more.isEmpty() ? box.right() - kLibraryTrackRowInset : more.left() - 1;
  return QRect(right - moreSize + 1, box.top() + (box.height() - moreSize) / 2, moreSize,
               moreSize);
}

QRect TrackRowPainter::subtitleRect(const QRect& box, const TrackRowLook& look) {
  const int left = artworkRect(box, look).right() + 1 + kTextGap;
  const QRect more = moreButtonRect(box, look);
  const QRect remove = deleteButtonRect(box, look);
  const QRect first = remove.isEmpty() ? more : remove;
  const int right = first.isEmpty()
                        ? box.right() - look.trailingSpace - kLibraryTrackRowInset
                        : first.left() - kLibraryTrackRowInset;
  return QRect(left, box.top() + 36, std::max(0, right - left), 20);
}

namespace {

// The part of the subtitle the row has room for, without the ellipsis.
QString shownSubtitle(const QFontMetrics& metrics, const QString& subtitle, int width) {
  const QString elided = metrics.elidedText(subtitle, Qt::ElideRight, width);
  return elided == subtitle ? subtitle : elided.chopped(1);
}

}  // namespace

int TrackRowPainter::subtitleCharAt(const QRect& box, const TrackRowLook& look,
                                    const QPoint& pos) {
  const QRect line = subtitleRect(box, look);
  if (!line.contains(pos)) return -1;
  const QFontMetrics metrics(pixelFont(AppTextSizes::small));
  const QString shown = shownSubtitle(metrics, look.subtitle, line.width());
  const int x = pos.x() - line.left();
  for (int i = 0; i < shown.size(); ++i) {
    if (metrics.horizontalAdvance(shown.left(i + 1)) > x) return i;
  }
  return -1;
}

void TrackRowPainter::paint(QPainter& p, const QRect& box, const TrackRowLook& look) {
  p.save();
  p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  const QRectF surface = QRectF(box).adjusted(0, kSurfaceMargin, 0, -kSurfaceMargin);
  QColor fill = withAlpha(AppColors::accent, 0.08 * towardsCurrent(look, markTintMs));
  if (!look.current && (look.hovered || look.focused)) {
    fill = blendColors(withAlpha(AppColors::text, 0.05), fill, fill.alphaF() / 0.08);
  }
  if (fill.alpha() > 0) {
    QPainterPath path;
    path.addRoundedRect(surface, kSurfaceRadius, kSurfaceRadius);
    p.fillPath(path, fill);
  }
  if (look.focused) {
    p.setPen(QPen(withAlpha(AppColors::accent, 0.8), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(surface.adjusted(0.75, 0.75, -0.75, -0.75), kSurfaceRadius, kSurfaceRadius);
  }
  if (hasSlot(look)) {
    // The number and the playing glyph swap places, the one coming in scaling up past its
    // size and back, the one going out shrinking away.
    const QRectF slot(box.left() + kLibraryTrackRowInset, box.top(), numberSlot, box.height());
    const qreal in = eased(look.markChangedMs, markSwitchMs, QEasingCurve::OutBack);
    const qreal out = look.markChangedMs
                          ? QEasingCurve(QEasingCurve::InQuad)
                                .valueForProgress(1 - std::clamp(qreal(*look.markChangedMs) /
                                                                     markSwitchMs,
                                                                 0.0, 1.0))
                          : 0;
    const qreal glyph = look.current ? in : out;
    const qreal number = look.number ? (look.current ? out : in) : 0;
    paintSwitched(p, slot, glyph, [](QPainter& painter, const QRectF& place) {
      paintGlyph(painter,
                 Glyph::play,
                 QRectF(place.center().x() - kPlayingGlyph / 2.0,
                        place.center().y() - kPlayingGlyph / 2.0, kPlayingGlyph, kPlayingGlyph),
                 AppColors::accent);
    });
    if (look.number) {
      paintSwitched(p, slot, number, [&look](QPainter& painter, const QRectF& place) {
        painter.setFont(pixelFont(AppTextSizes::small, QFont::DemiBold));
        painter.setPen(withAlpha(AppColors::text, 0.5));
        painter.drawText(place, Qt::AlignCenter, QString::number(*look.number));
      });
    }
  }
  const QRect art = artworkRect(box, look);
  if (!look.artwork.isNull()) {
    QPainterPath clip;
    clip.addRoundedRect(QRectF(art), kArtRadius, kArtRadius);
    p.save();
    p.setClipPath(clip);
    p.fillRect(art, AppColors::surfaceContainerHighest);
    TrackArtworkCache::paintImage(p, look.artwork, look.artworkOpacity, QRectF(art));
    p.restore();
  }
  const QRect more = moreButtonRect(box, look);
  const QRect remove = deleteButtonRect(box, look);
  const QRect second = subtitleRect(box, look);
  const int left = second.left();
  const int width = second.width();
  const QFont title = pixelFont(AppTextSizes::body, QFont::DemiBold);
  const QFont subtitle = pixelFont(AppTextSizes::small);
  p.setFont(title);
  p.setPen(blendColors(withAlpha(AppColors::lightText, 0.75), AppColors::accent,
                       towardsCurrent(look, markSwitchMs)));
  p.drawText(QRect(left, box.top() + 14, width, 22), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetrics(title).elidedText(look.title, Qt::ElideRight, width));
  p.setFont(subtitle);
  p.setPen(withAlpha(AppColors::lightText, 0.6));
  const QFontMetrics metrics(subtitle);
  p.drawText(second, Qt::AlignLeft | Qt::AlignVCenter,
             metrics.elidedText(look.subtitle, Qt::ElideRight, width));
  if (look.underlineLength > 0) {
    // Under the shown part of the name only, as a link's underline.
    const QString shown = shownSubtitle(metrics, look.subtitle, width);
    const int from = std::min<int>(look.underlineFrom, shown.size());
    const int to = std::min<int>(look.underlineFrom + look.underlineLength, shown.size());
    const int x0 = left + metrics.horizontalAdvance(shown.left(from));
    const int x1 = left + metrics.horizontalAdvance(shown.left(to));
    const int y = second.top() + (second.height() - metrics.height()) / 2 + metrics.ascent() +
                  metrics.underlinePos();
    if (x1 > x0) p.fillRect(QRect(x0, y, x1 - x0, std::max(1, metrics.lineWidth())), p.pen().color());
  }
  if (!more.isEmpty()) {
    paintGlyph(p, Glyph::more, QRectF(more).adjusted(8, 8, -8, -8),
               withAlpha(AppColors::lightText, 0.65));
  }
  if (!remove.isEmpty()) {
    paintGlyph(p, Glyph::trash, QRectF(remove).adjusted(8, 8, -8, -8),
               withAlpha(AppColors::accent, 0.9));
  }
  p.restore();
}

LibraryTrackRow::LibraryTrackRow(bridge::Track track, int trailingSpace, QWidget* parent)
    : QWidget(parent), track_(std::move(track)), trailingSpace_(trailingSpace) {
  setFixedHeight(TrackRowPainter::height);
  setAccessibleName(track_.title());
  const auto& art = track_.thumbnail();
  const QRect place = TrackRowPainter::artworkRect(QRect(0, 0, 400, TrackRowPainter::height), {});
  art_ = new RoundedImage(art.urlLow().value_or(art.url()), place.size(), 8, this);
  art_->move(place.topLeft());
}

void LibraryTrackRow::paintEvent(QPaintEvent*) {
  QStringList names;
  for (const auto& artist : track_.artists().get()) names << artist.name();
  TrackRowLook look;
  look.title = track_.title();
  look.subtitle = names.join(QStringLiteral(", "));
  look.trailingSpace = trailingSpace_;
  QPainter p(this);
  TrackRowPainter::paint(p, rect(), look);
}

TrackArtworkCache::TrackArtworkCache(int side, QObject* parent)
    : QObject(parent), side_(side), images_(kKeptImages) {
  fading_.setInterval(16);
  connect(&fading_, &QTimer::timeout, this, [this] {
    if (motionClockMs() >= fadingUntil_) fading_.stop();
    Q_EMIT loaded();
  });
}

int TrackArtworkCache::pixelsAt(qreal devicePixelRatio) const {
  return int(std::ceil(side_ * devicePixelRatio));
}

QString TrackArtworkCache::keyOf(const QString& url, int pixels) const {
  return url + QLatin1Char('@') + QString::number(pixels);
}

QImage TrackArtworkCache::asset(const QString& name, int pixels, qreal ratio) {
  const QString key = keyOf(name, pixels);
  auto found = assets_.constFind(key);
  if (found != assets_.cend()) return *found;
  QImage image = appAssetImage(name).scaled(pixels, pixels, Qt::KeepAspectRatioByExpanding,
                                            Qt::SmoothTransformation);
  image.setDevicePixelRatio(ratio);
  assets_.insert(key, image);
  return image;
}

void TrackArtworkCache::keep(const QString& key, QImage image, qint64 arrivedMs) {
  const bool fades = arrivedMs >= 0 && Motion::animationsEnabled();
  images_.insert(key, new Kept{std::move(image), fades ? arrivedMs : -1});
  if (!fades) return;
  fadingUntil_ = std::max(fadingUntil_, arrivedMs + fadeInMs);
  if (!fading_.isActive()) fading_.start();
}

QImage TrackArtworkCache::image(const QString& url, qreal devicePixelRatio) {
  const int pixels = pixelsAt(devicePixelRatio);
  const QString key = keyOf(url, pixels);
  if (const Kept* kept = images_.object(key)) return kept->image;
  if (loading_.contains(key)) return asset(kLazyLoadingAsset, pixels, devicePixelRatio);
  const std::optional<QString> address =
      url.isEmpty() ? std::nullopt : std::optional<QString>(url);
  // The row's one address serves as its own fallback, as for every other cover.
  const ImageContentPlan plan = _buildImageContent(address, address);
  if (plan.kind != ImageContentPlan::Kind::network) {
    QImage shown;
    if (plan.kind == ImageContentPlan::Kind::localFile) {
      PlannedImage file = plannedFileImage(plan.file, pixels);
      if (file.kind == PlannedImage::Kind::localFile) {
        shown = std::move(file.image);
        shown.setDevicePixelRatio(devicePixelRatio);
      }
    }
    if (shown.isNull()) shown = asset(kLogoAsset, pixels, devicePixelRatio);
    keep(key, shown, -1);
    return shown;
  }
  loading_.insert(key);
  plugins::startDetached([](QPointer<TrackArtworkCache> self, ImageContentPlan plan, QString key,
                            int pixels, qreal ratio) -> QCoro::Task<> {
    auto loading = loadPlannedImage(std::move(plan), pixels);
    PlannedImage loaded = co_await loading;
    if (!self) co_return;
    self->loading_.remove(key);
    const bool network = loaded.kind == PlannedImage::Kind::network;
    QImage image = loaded.kind == PlannedImage::Kind::placeholder
                       ? self->asset(kLogoAsset, pixels, ratio)
                       : std::move(loaded.image);
    image.setDevicePixelRatio(ratio);
    self->keep(key, std::move(image), network ? motionClockMs() : -1);
    Q_EMIT self->loaded();
  }(QPointer<TrackArtworkCache>(this), plan, key, pixels, devicePixelRatio));
  return asset(kLazyLoadingAsset, pixels, devicePixelRatio);
}

qreal TrackArtworkCache::opacity(const QString& url, qreal devicePixelRatio) const {
  const Kept* kept = images_.object(keyOf(url, pixelsAt(devicePixelRatio)));
  if (!kept || kept->arrivedMs < 0) return 1;
  return std::clamp(qreal(motionClockMs() - kept->arrivedMs) / fadeInMs, 0.0, 1.0);
}

void TrackArtworkCache::showIn(TrackRowLook& look, const QString& url, const QPainter& painter) {
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  look.artwork = image(url, ratio);
  look.artworkOpacity = opacity(url, ratio);
}

void TrackArtworkCache::paint(QPainter& painter, const QString& url, const QRectF& box) {
  TrackRowLook look;
  showIn(look, url, painter);
  paintImage(painter, look.artwork, look.artworkOpacity, box);
}

void TrackArtworkCache::paintImage(QPainter& painter, const QImage& image, qreal opacity,
                                   const QRectF& box) {
  if (image.isNull()) return;
  painter.save();
  painter.setOpacity(painter.opacity() * opacity);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QSizeF logical = QSizeF(image.size()) / image.devicePixelRatio();
  painter.drawImage(fittedImageRect(logical, box, ImageFit::cover), image);
  painter.restore();
}

LibraryTrackDelegate::LibraryTrackDelegate(Options options, QObject* parent)
    : QStyledItemDelegate(parent), options_(options), artwork_(TrackRowPainter::artSize) {
  connect(&entrance_, &RowEntrance::frameDue, this, &LibraryTrackDelegate::frameDue);
  markFrames_.setInterval(16);
  connect(&markFrames_, &QTimer::timeout, this, [this] {
    if (motionClockMs() >= marksUntil_) markFrames_.stop();
    Q_EMIT frameDue();
  });
}

void LibraryTrackDelegate::markChanged(const QString& from, const QString& to) {
  if (!Motion::animationsEnabled()) return;
  const qint64 now = motionClockMs();
  for (const QString& id : {from, to}) {
    if (!id.isEmpty()) markChangedAt_.insert(id, now);
  }
  marksUntil_ = now + TrackRowPainter::markTintMs;
  if (!markFrames_.isActive()) markFrames_.start();
}

qreal LibraryTrackDelegate::entranceOf(const QModelIndex& index) const {
  if (!options_.entrance) return 1;
  return entrance_.progress(index.data(TrackListModel::TrackIdRole).toString(), index.row());
}

TrackRowLook LibraryTrackDelegate::lookOf(const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const {
  TrackRowLook look;
  look.title = index.data(Qt::DisplayRole).toString();
  look.subtitle = index.data(TrackListModel::SubtitleRole).toString();
  look.current = index.data(TrackListModel::CurrentRole).toBool();
  const auto changed = markChangedAt_.constFind(index.data(TrackListModel::TrackIdRole).toString());
  if (changed != markChangedAt_.cend()) {
    const qint64 ago = motionClockMs() - *changed;
    if (ago < TrackRowPainter::markTintMs) look.markChangedMs = int(ago);
  }
  if (options_.numbered) look.number = index.data(TrackListModel::NumberRole).toInt();
  look.hovered = option.state.testFlag(QStyle::State_MouseOver);
  look.focused = showsFocusRing(option);
  look.moreButton = options_.moreButton;
  look.deleteButton = options_.deleteButton;
  look.trailingSpace = options_.trailingSpace;
  if (underlined_.isValid() && underlined_ == index) {
    look.underlineFrom = underlineFrom_;
    look.underlineLength = underlineLength_;
  }
  return look;
}

TrackRowLook LibraryTrackDelegate::buttonsLook() const {
  TrackRowLook look;
  look.moreButton = options_.moreButton;
  look.deleteButton = options_.deleteButton;
  return look;
}

TrackRowLook LibraryTrackDelegate::layoutLook(bool current) const {
  TrackRowLook look = buttonsLook();
  if (options_.numbered) look.number = 1;
  look.current = current;
  look.trailingSpace = options_.trailingSpace;
  return look;
}

QRect LibraryTrackDelegate::subtitleRect(const QRect& rowRect, bool current) const {
  return TrackRowPainter::subtitleRect(rowRect, layoutLook(current));
}

int LibraryTrackDelegate::subtitleCharAt(const QRect& rowRect, const QString& subtitle,
                                         const QPoint& pos, bool current) const {
  TrackRowLook look = layoutLook(current);
  look.subtitle = subtitle;
  return TrackRowPainter::subtitleCharAt(rowRect, look, pos);
}

void LibraryTrackDelegate::setUnderline(const QModelIndex& index, int from, int length) {
  underlined_ = index;
  underlineFrom_ = from;
  underlineLength_ = length;
}

QRect LibraryTrackDelegate::moreButtonRect(const QRect& rowRect) const {
  return TrackRowPainter::moreButtonRect(rowRect, buttonsLook());
}

QRect LibraryTrackDelegate::deleteButtonRect(const QRect& rowRect) const {
  return TrackRowPainter::deleteButtonRect(rowRect, buttonsLook());
}

void LibraryTrackDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  TrackRowLook look = lookOf(option, index);
  artwork_.showIn(look, index.data(TrackListModel::ArtworkRole).toString(), *painter);
  if (!options_.entrance) {
    TrackRowPainter::paint(*painter, option.rect, look);
    return;
  }
  entrance_.paint(*painter, index.data(TrackListModel::TrackIdRole).toString(), index.row(),
                  [&] { TrackRowPainter::paint(*painter, option.rect, look); });
}

QSize LibraryTrackDelegate::sizeHint(const QStyleOptionViewItem& option,
                                     const QModelIndex&) const {
  // In a list laid out on a grid (rows flowing into columns) a row fills its cell.
  if (const auto* list = qobject_cast<const QListView*>(option.widget)) {
    if (list->gridSize().isValid()) return list->gridSize();
  }
  return {400, TrackRowPainter::height};
}

bool LibraryTrackDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                       const QStyleOptionViewItem& option,
                                       const QModelIndex& index) {
  // The row's buttons act like buttons: pressed and released on one, with the left button.
  if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QRect more = moreButtonRect(option.rect);
    const QRect remove = deleteButtonRect(option.rect);
    const bool left = mouse->button() == Qt::LeftButton;
    const bool onMore = left && more.contains(mouse->position().toPoint());
    const bool onDelete = left && remove.contains(mouse->position().toPoint());
    if (event->type() == QEvent::MouseButtonPress) {
      pressedMore_ = onMore ? QPersistentModelIndex(index) : QPersistentModelIndex();
      pressedDelete_ = onDelete ? QPersistentModelIndex(index) : QPersistentModelIndex();
    } else if (onMore && pressedMore_ == index) {
      pressedMore_ = QPersistentModelIndex();
      Q_EMIT optionsClicked(index, more);
      return true;
    } else if (onDelete && pressedDelete_ == index) {
      pressedDelete_ = QPersistentModelIndex();
      Q_EMIT deleteClicked(index);
      return true;
    }
  }
  return QStyledItemDelegate::editorEvent(event, model, option, index);
}

}  // namespace corvane::app
