#include "app/screens/widgets/library_track_row.h"

#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "app/core/log/named_log.h"
#include "app/core/theme/app_theme.h"
#include "app/plugins/utils/async_utils.h"
#include "app/screens/widgets/glyph.h"
#include "app/screens/widgets/rounded_image.h"
#include "app/screens/widgets/track_list_model.h"
#include "app/utils/image_assets.h"
#include "app/utils/load_image.h"

namespace corvane::app {

namespace {

constexpr const char* kLibraryTrackRowLog = "LibraryTrackRow";
constexpr int kLibraryTrackRowInset = 12;
constexpr int kTextGap = 12;
// Decoded pictures kept per list: a few screens' worth of rows.
constexpr int kKeptImages = 300;

int leadingOf(const TrackRowLook& look) {
  return look.number ? TrackRowPainter::numberSlot : 0;
}

}  // namespace

QRect TrackRowPainter::artworkRect(const QRect& box, const TrackRowLook& look) {
  return QRect(box.left() + leadingOf(look) + kLibraryTrackRowInset,
               box.top() + (box.height() - artSize) / 2, artSize, artSize);
}

QRect TrackRowPainter::moreButtonRect(const QRect& box, const TrackRowLook& look) {
  if (!look.moreButton) return {};
  return QRect(box.right() - 8 - moreSize + 1, box.top() + (box.height() - moreSize) / 2,
               moreSize, moreSize);
}

QRect TrackRowPainter::deleteButtonRect(const QRect& box, const TrackRowLook& look) {
  if (!look.deleteButton) return {};
  const QRect more = moreButtonRect(box, look);
  const int right = more.isEmpty() ? box.right() - 8 : more.left() - 1;
  return QRect(right - moreSize + 1, box.top() + (box.height() - moreSize) / 2, moreSize,
               moreSize);
}

QRect TrackRowPainter::subtitleRect(const QRect& box, const TrackRowLook& look) {
  const int left = artworkRect(box, look).right() + 1 + kTextGap;
  const QRect more = moreButtonRect(box, look);
  const QRect remove = deleteButtonRect(box, look);
  const QRect first = remove.isEmpty() ? more : remove;
  const int right = first.isEmpty() ? box.right() - look.trailingSpace - 8 : first.left() - 8;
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
  QColor fill = Qt::transparent;
  if (look.current) fill = withAlpha(AppColors::accent, 0.08);
  else if (look.hovered || look.focused) fill = withAlpha(AppColors::text, 0.05);
  if (fill.alpha() > 0) {
    QPainterPath surface;
    surface.addRoundedRect(QRectF(box).adjusted(2, 2, -2, -2), 12, 12);
    p.fillPath(surface, fill);
  }
  if (look.focused) {
    p.setPen(QPen(withAlpha(AppColors::accent, 0.8), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(box).adjusted(2.5, 2.5, -2.5, -2.5), 12, 12);
  }
  if (look.number) {
    const QRect slot(box.left(), box.top(), numberSlot, box.height());
    if (look.current) {
      paintGlyph(p, Glyph::play, QRectF(slot.center().x() - 8, slot.center().y() - 8, 16, 16),
                 AppColors::accent);
    } else {
      p.setFont(pixelFont(AppTextSizes::small));
      p.setPen(withAlpha(AppColors::lightText, 0.5));
      p.drawText(slot, Qt::AlignCenter, QString::number(*look.number));
    }
  }
  const QRect art = artworkRect(box, look);
  if (!look.artwork.isNull()) {
    QPainterPath clip;
    clip.addRoundedRect(QRectF(art), 8, 8);
    p.save();
    p.setClipPath(clip);
    p.fillRect(art, AppColors::surfaceContainerHighest);
    const QSizeF logical = QSizeF(look.artwork.size()) / look.artwork.devicePixelRatio();
    p.drawImage(fittedImageRect(logical, QRectF(art), ImageFit::cover), look.artwork);
    if (look.current && !look.number) {
      // Without a number slot the playing mark sits on the artwork.
      p.fillRect(art, withAlpha(AppColors::background, 0.55));
      paintGlyph(p, Glyph::play, QRectF(art.center().x() - 9, art.center().y() - 9, 18, 18),
                 AppColors::accent);
    }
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
  p.setPen(look.current ? AppColors::accent : AppColors::lightText);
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
    paintGlyph(p, Glyph::more, QRectF(more).adjusted(9, 9, -9, -9),
               withAlpha(AppColors::lightText, 0.75));
  }
  if (!remove.isEmpty()) {
    paintGlyph(p, Glyph::trash, QRectF(remove).adjusted(9, 9, -9, -9),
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
    : QObject(parent), side_(side), images_(kKeptImages) {}

QImage TrackArtworkCache::image(const QString& url, qreal devicePixelRatio) {
  const int pixels = int(std::ceil(side_ * devicePixelRatio));
  const QString key = url + QLatin1Char('@') + QString::number(pixels);
  if (const QImage* kept = images_.object(key)) return *kept;
  if (loading_.contains(key)) return {};
  loading_.insert(key);
  const ImageSource source =
      getImageProviderSync(url.isEmpty() ? std::nullopt : std::optional<QString>(url));
  plugins::startDetached([](QPointer<TrackArtworkCache> self, ImageSource source, QString key,
                            int pixels, qreal ratio) -> QCoro::Task<> {
    QImage image;
    try {
      auto loading = source.load(0, QSize(pixels, pixels));
      image = co_await loading;
    } catch (const std::exception& error) {
      // The row keeps its empty artwork box; the loader remembers the address as failed.
      log::warning(kLibraryTrackRowLog,
                   QStringLiteral("Artwork not loaded: ") + QString::fromUtf8(error.what()));
    }
    if (!self) co_return;
    self->loading_.remove(key);
    if (image.isNull()) image = appAssetImage(kLogoAsset);
    image.setDevicePixelRatio(ratio);
    self->images_.insert(key, new QImage(std::move(image)));
    Q_EMIT self->loaded();
  }(QPointer<TrackArtworkCache>(this), source, key, pixels, devicePixelRatio));
  return {};
}

LibraryTrackDelegate::LibraryTrackDelegate(Options options, QObject* parent)
    : QStyledItemDelegate(parent), options_(options), artwork_(TrackRowPainter::artSize) {}

TrackRowLook LibraryTrackDelegate::lookOf(const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const {
  TrackRowLook look;
  look.title = index.data(Qt::DisplayRole).toString();
  look.subtitle = index.data(TrackListModel::SubtitleRole).toString();
  look.current = index.data(TrackListModel::CurrentRole).toBool();
  if (options_.numbered) look.number = index.data(TrackListModel::NumberRole).toInt();
  look.hovered = option.state.testFlag(QStyle::State_MouseOver);
  look.focused = option.state.testFlag(QStyle::State_HasFocus);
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

TrackRowLook LibraryTrackDelegate::layoutLook() const {
  TrackRowLook look = buttonsLook();
  if (options_.numbered) look.number = 1;
  look.trailingSpace = options_.trailingSpace;
  return look;
}

QRect LibraryTrackDelegate::subtitleRect(const QRect& rowRect) const {
  return TrackRowPainter::subtitleRect(rowRect, layoutLook());
}

int LibraryTrackDelegate::subtitleCharAt(const QRect& rowRect, const QString& subtitle,
                                         const QPoint& pos) const {
  TrackRowLook look = layoutLook();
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
  const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
  look.artwork = artwork_.image(index.data(TrackListModel::ArtworkRole).toString(), ratio);
  TrackRowPainter::paint(*painter, option.rect, look);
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
