#include "app/screens/library/import_track_list.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include "app/core/theme/app_theme.h"
#include "app/screens/widgets/clickable.h"
#include "app/screens/widgets/glyph.h"
#include "app/screens/widgets/screen_texts.h"

namespace corvane::app {

namespace {

using ImportTrackListStatus = TrackResolutionStatus;
constexpr int kItemArt = 52;
constexpr int kCandidateArt = 40;
constexpr int kStatusSlot = 40;

QString artistsOf(const bridge::ImportTrackItem& item) {
  return QStringList(item.artists().get()).join(QStringLiteral(", "));
}

QString artistsOf(const bridge::Track& track) {
  QStringList names;
  for (const auto& artist : track.artists().get()) names << artist.name();
  return names.join(QStringLiteral(", "));
}

// Artwork in a rounded box; the box stays empty until the picture is in memory.
void paintArtwork(QPainter& p, const QRect& box, TrackArtworkCache& artwork, const QString& url,
                  int radius) {
  QPainterPath clip;
  clip.addRoundedRect(QRectF(box), radius, radius);
  p.save();
  p.setClipPath(clip);
  p.fillRect(box, AppColors::surfaceContainerHighest);
  artwork.paint(p, url, QRectF(box));
  p.restore();
}

void paintLine(QPainter& p, const QRect& box, const QString& text, const QFont& font,
               const QColor& color) {
  p.setFont(font);
  p.setPen(color);
  p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetrics(font).elidedText(text, Qt::ElideRight, box.width()));
}

QFont italic(QFont font) {
  font.setItalic(true);
  return font;
}

// The round selection mark of a candidate or of the skip line.
void paintRadio(QPainter& p, const QRectF& box, bool selected, const QColor& color) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(selected ? color : withAlpha(AppColors::onBackground, 0.24), 2.5));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(box.adjusted(1.25, 1.25, -1.25, -1.25));
  if (selected) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(box.adjusted(6, 6, -6, -6));
  }
  p.restore();
}

// Which candidate the list shows as chosen: the pick, else the first when matched, else none.
std::optional<int> selectedOf(const ImportTrackEntry& entry) {
  if (entry.selectedCandidateIndex) return entry.selectedCandidateIndex;
  if (entry.resolvedTrack) return 0;
  return std::nullopt;
}

}  // namespace

// ---- the model -----------------------------------------------------------------------------

ImportEntryModel::ImportEntryModel(QObject* parent) : QAbstractListModel(parent) {}

void ImportEntryModel::setEntries(const QList<ImportTrackEntry>& entries) {
  if (entries == entries_) return;
  bool sameItems = entries.size() == entries_.size();
  for (qsizetype i = 0; sameItems && i < entries.size(); ++i) {
    sameItems = entries[i].item == entries_[i].item;
  }
  if (!sameItems) {
    beginResetModel();
    entries_ = entries;
    expanded_.clear();
    endResetModel();
    return;
  }
  for (int row = 0; row < entries.size(); ++row) {
    if (entries[row] == entries_[row]) continue;
    entries_[row] = entries[row];
    if (entries_[row].candidates.isEmpty()) expanded_.remove(row);
    Q_EMIT dataChanged(index(row), index(row));
  }
}

bool ImportEntryModel::setExpanded(int row, bool expanded) {
  if (row < 0 || row >= entries_.size()) return false;
  if (expanded && entries_[row].candidates.isEmpty()) return false;
  if (expanded == expanded_.contains(row)) return false;
  expanded ? void(expanded_.insert(row)) : void(expanded_.remove(row));
  Q_EMIT dataChanged(index(row), index(row), {ExpandedRole});
  return true;
}

void ImportEntryModel::collapseAll() {
  const auto rows = expanded_;
  expanded_.clear();
  for (int row : rows) Q_EMIT dataChanged(index(row), index(row), {ExpandedRole});
}

int ImportEntryModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(entries_.size());
}

QVariant ImportEntryModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= entries_.size()) return {};
  const auto& entry = entries_[index.row()];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return entry.item.title();
    case ArtistsRole:
      return artistsOf(entry.item);
    case ArtworkRole:
      return entry.item.thumbnailUrl().value_or(QString());
    case ExpandedRole:
      return expanded_.contains(index.row());
    default:
      return {};
  }
}

// ---- the review row's parts ----------------------------------------------------------------

int ReviewRowLayout::heightOf(const ImportTrackEntry& entry, bool expanded) {
  if (!expanded || entry.candidates.isEmpty()) return lineHeight + gap;
  return lineHeight + headingHeight + int(entry.candidates.size()) * candidateHeight +
         skipHeight + 8 + gap;
}

QRect ReviewRowLayout::lineRect(const QRect& row) {
  return QRect(row.left(), row.top(), row.width(), lineHeight);
}

QRect ReviewRowLayout::candidateRect(const QRect& row, int candidate) {
  return QRect(row.left() + 8, row.top() + lineHeight + headingHeight + candidate * candidateHeight,
               row.width() - 16, candidateHeight);
}

QRect ReviewRowLayout::skipRect(const QRect& row, int candidates) {
  return QRect(row.left() + 8,
               row.top() + lineHeight + headingHeight + candidates * candidateHeight,
               row.width() - 16, skipHeight);
}

ReviewRowLayout::Hit ReviewRowLayout::hitAt(const QRect& row, const ImportTrackEntry& entry,
                                            bool expanded, const QPoint& point) {
  if (lineRect(row).contains(point)) {
    return {entry.candidates.isEmpty() ? Part::none : Part::entry, -1};
  }
  if (!expanded) return {};
  const int count = int(entry.candidates.size());
  for (int c = 0; c < count; ++c) {
    if (candidateRect(row, c).contains(point)) return {Part::candidate, c};
  }
  if (skipRect(row, count).contains(point)) return {Part::skip, -1};
  return {};
}

// ---- the delegates -------------------------------------------------------------------------

ResolvingRowDelegate::ResolvingRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent), artwork_(TrackRowPainter::artSize) {}

void ResolvingRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  const auto& entry = static_cast<const ImportEntryModel*>(index.model())->entry(index.row());
  constexpr int markSpace = 44;
  TrackRowLook look;
  look.title = entry.item.title();
  look.subtitle = index.data(ImportEntryModel::ArtistsRole).toString();
  look.trailingSpace = markSpace;
  artwork_.showIn(look, index.data(ImportEntryModel::ArtworkRole).toString(), *p);
  TrackRowPainter::paint(*p, option.rect, look);
  const QRectF mark(option.rect.right() - markSpace + 12, option.rect.center().y() - 10, 20, 20);
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  switch (entry.status) {
    case ImportTrackListStatus::pending:
      paintGlyph(*p, Glyph::hourglass, mark, withAlpha(AppColors::onBackground, 0.47));
      break;
    case ImportTrackListStatus::resolving:
      // A still spinner: the row repaints with every step of the matching anyway.
      p->setPen(QPen(AppColors::accent, 2.2, Qt::SolidLine, Qt::RoundCap));
      p->drawArc(mark.adjusted(2, 2, -2, -2), 90 * 16, 270 * 16);
      break;
    case ImportTrackListStatus::resolved:
      paintGlyph(*p, Glyph::check, mark, AppColors::success);
      break;
    case ImportTrackListStatus::failed:
      paintGlyph(*p, Glyph::close, mark, AppColors::error);
      break;
  }
  // The thin divider between rows.
  p->fillRect(QRect(option.rect.left() + 12, option.rect.bottom(), option.rect.width() - 24, 1),
              withAlpha(AppColors::onBackground, 0.06));
  p->restore();
}

QSize ResolvingRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  return {400, TrackRowPainter::height};
}

ReviewRowDelegate::ReviewRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent), itemArt_(kItemArt), candidateArt_(kCandidateArt) {}

QSize ReviewRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  const auto* model = static_cast<const ImportEntryModel*>(index.model());
  return {400, ReviewRowLayout::heightOf(model->entry(index.row()), model->isExpanded(index.row()))};
}

void ReviewRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  const auto* model = static_cast<const ImportEntryModel*>(index.model());
  const auto& entry = model->entry(index.row());
  const bool expanded = model->isExpanded(index.row());
  const auto& texts = textsOf(option.widget);
  const QRect row = option.rect.adjusted(0, 0, 0, -ReviewRowLayout::gap);
  const bool skipped = entry.selectedCandidateIndex == -1;
  const auto effective = entry.effectiveTrack();
  const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
  const bool focused = showsFocusRing(option);
  p->save();
  p->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);

  // The surface: light with an accent border while open, a hover or focus tint otherwise.
  const QRectF surface = QRectF(row).adjusted(1, 1, -1, -1);
  if (expanded) {
    p->setPen(QPen(withAlpha(AppColors::accent, 0.43), 1));
    p->setBrush(withAlpha(AppColors::onBackground, 0.04));
    p->drawRoundedRect(surface, AppRadii::large, AppRadii::large);
  } else if ((hovered && !entry.candidates.isEmpty()) || focused) {
    p->setPen(Qt::NoPen);
    p->setBrush(withAlpha(AppColors::text, 0.05));
    p->drawRoundedRect(surface, AppRadii::large, AppRadii::large);
  }
  if (focused) {
    p->setPen(QPen(withAlpha(AppColors::accent, 0.8), 1.5));
    p->setBrush(Qt::NoBrush);
    p->drawRoundedRect(surface.adjusted(0.5, 0.5, -0.5, -0.5), AppRadii::large, AppRadii::large);
  }

  // Status mark, with the chevron under it when the row opens.
  const QRect line = ReviewRowLayout::lineRect(row);
  const int markTop = line.top() + (entry.candidates.isEmpty() ? 28 : 18);
  const QRectF mark(line.left() + 10, markTop, 20, 20);
  if (skipped) {
    paintGlyph(*p, Glyph::removeCircle, mark, withAlpha(AppColors::onBackground, 0.47));
  } else if (effective) {
    paintGlyph(*p, Glyph::check, mark, AppColors::success);
  } else {
    paintGlyph(*p, Glyph::close, mark, AppColors::error);
  }
  if (!entry.candidates.isEmpty()) {
    p->save();
    p->translate(mark.center().x(), markTop + 34);
    if (expanded) p->rotate(180);
    paintGlyph(*p, Glyph::chevronDown, QRectF(-8, -8, 16, 16),
               withAlpha(AppColors::onBackground, 0.47));
    p->restore();
  }

  const QRect art(line.left() + kStatusSlot, line.top() + (line.height() - kItemArt) / 2, kItemArt,
                  kItemArt);
  paintArtwork(*p, art, itemArt_, entry.item.thumbnailUrl().value_or(QString()), 8);
  const int left = art.right() + 1 + 12;
  const int width = std::max(0, line.right() - 12 - left);
  paintLine(*p, QRect(left, line.top() + 8, width, 22), entry.item.title(),
            pixelFont(AppTextSizes::body, QFont::DemiBold), AppColors::lightText);
  paintLine(*p, QRect(left, line.top() + 30, width, 18), artistsOf(entry.item),
            pixelFont(AppTextSizes::small), AppColors::mutedText);
  const QRect third(left, line.top() + 50, width, 18);
  if (effective) {
    paintGlyph(*p, Glyph::link, QRectF(third.left(), third.top() + 3, 12, 12), AppColors::success);
    paintLine(*p, third.adjusted(16, 0, 0, 0),
              effective->title() + QStringLiteral(" • ") + artistsOf(*effective),
              pixelFont(AppTextSizes::caption), AppColors::success);
  } else if (skipped) {
    paintLine(*p, third, texts.importSkipped(), italic(pixelFont(AppTextSizes::caption)),
              AppColors::mutedText);
  }

  if (expanded) {
    const int headingTop = line.bottom() + 1;
    p->fillRect(QRect(row.left() + 12, headingTop + 2, row.width() - 24, 1),
                withAlpha(AppColors::onBackground, 0.08));
    paintLine(*p, QRect(row.left() + 16, headingTop + 6, row.width() - 32, 22),
              texts.importMatchOptions(), pixelFont(AppTextSizes::caption, QFont::DemiBold),
              AppColors::mutedText);
    const auto selected = selectedOf(entry);
    const int count = int(entry.candidates.size());
    for (int c = 0; c < count; ++c) {
      const auto& track = entry.candidates[c];
      const QRect box = ReviewRowLayout::candidateRect(row, c);
      const bool chosen = selected == c;
      paintRadio(*p, QRectF(box.left() + 8, box.center().y() - 11, 22, 22), chosen,
                 AppColors::accent);
      const QRect thumb(box.left() + 42, box.top() + (box.height() - kCandidateArt) / 2,
                        kCandidateArt, kCandidateArt);
      paintArtwork(*p, thumb, candidateArt_, track.thumbnail().url(), 6);
      const int textLeft = thumb.right() + 1 + 12;
      const int textWidth = std::max(0, box.right() - 8 - textLeft);
      paintLine(*p, QRect(textLeft, box.top() + 6, textWidth, 20), track.title(),
                pixelFont(AppTextSizes::subtitle, chosen ? QFont::Bold : QFont::Normal),
                chosen ? AppColors::onBackground : AppColors::lightText);
      paintLine(*p, QRect(textLeft, box.top() + 27, textWidth, 18), artistsOf(track),
                pixelFont(AppTextSizes::caption), AppColors::mutedText);
    }
    const QRect skip = ReviewRowLayout::skipRect(row, count);
    paintRadio(*p, QRectF(skip.left() + 8, skip.center().y() - 11, 22, 22), selected == -1,
               AppColors::lightText);
    paintGlyph(*p, Glyph::removeCircle, QRectF(skip.left() + 51, skip.center().y() - 9, 18, 18),
               withAlpha(AppColors::onBackground, 0.59));
    paintLine(*p, QRect(skip.left() + 82, skip.top(), std::max(0, skip.width() - 90), skip.height()),
              texts.importSkipTrack(), italic(pixelFont(AppTextSizes::subtitle)),
              AppColors::lightText);
  }
  p->restore();
}

// ---- the view ------------------------------------------------------------------------------

ImportEntryListView::ImportEntryListView(Kind kind, ImportEntryModel& model, QWidget* parent)
    : QListView(parent), kind_(kind), model_(model) {
  setModel(&model_);
  if (kind_ == Kind::resolving) {
    auto* delegate = new ResolvingRowDelegate;
    connect(&delegate->artwork(), &TrackArtworkCache::loaded, viewport(),
            qOverload<>(&QWidget::update));
    delegate_.reset(delegate);
    setUniformItemSizes(true);
    setFocusPolicy(Qt::NoFocus);
  } else {
    auto* delegate = new ReviewRowDelegate;
    connect(&delegate->itemArtwork(), &TrackArtworkCache::loaded, viewport(),
            qOverload<>(&QWidget::update));
    connect(&delegate->candidateArtwork(), &TrackArtworkCache::loaded, viewport(),
            qOverload<>(&QWidget::update));
    delegate_.reset(delegate);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
  }
  setItemDelegate(delegate_.get());
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  viewport()->setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
  verticalScrollBar()->setSingleStep(TrackRowPainter::height / 2);
  // An opened or closed row changes its height: the rows below move with it.
  connect(&model_, &QAbstractItemModel::dataChanged, this, [this] { relayout(); });
}

void ImportEntryListView::relayout() {
  if (kind_ != Kind::review) return;
  const int top = verticalScrollBar()->value();
  doItemsLayout();
  verticalScrollBar()->setValue(top);
}

QRect ImportEntryListView::entryLineRect(int row) const {
  return ReviewRowLayout::lineRect(visualRect(model_.index(row)));
}

QRect ImportEntryListView::candidateRect(int row, int candidate) const {
  return ReviewRowLayout::candidateRect(visualRect(model_.index(row)), candidate);
}

QRect ImportEntryListView::skipRect(int row) const {
  return ReviewRowLayout::skipRect(visualRect(model_.index(row)),
                                   int(model_.entry(row).candidates.size()));
}

ReviewRowLayout::Hit ImportEntryListView::hitAt(const QPoint& point, int* row) const {
  const QModelIndex index = indexAt(point);
  *row = index.isValid() ? index.row() : -1;
  if (!index.isValid() || kind_ != Kind::review) return {};
  return ReviewRowLayout::hitAt(visualRect(index).adjusted(0, 0, 0, -ReviewRowLayout::gap),
                                model_.entry(index.row()), model_.isExpanded(index.row()), point);
}

void ImportEntryListView::mousePressEvent(QMouseEvent* event) {
  pressed_ = {};
  pressedRow_ = -1;
  if (event->button() != Qt::LeftButton) return;
  pressed_ = hitAt(event->position().toPoint(), &pressedRow_);
  if (pressedRow_ >= 0 && kind_ == Kind::review) setCurrentIndex(model_.index(pressedRow_));
}

void ImportEntryListView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  int row = -1;
  const auto hit = hitAt(event->position().toPoint(), &row);
  const bool same = row == pressedRow_ && hit.part == pressed_.part &&
                    hit.candidate == pressed_.candidate;
  pressed_ = {};
  pressedRow_ = -1;
  if (!same || row < 0) return;
  switch (hit.part) {
    case ReviewRowLayout::Part::entry:
      Q_EMIT toggleRequested(row);
      break;
    case ReviewRowLayout::Part::candidate:
      Q_EMIT candidatePicked(row, hit.candidate);
      break;
    case ReviewRowLayout::Part::skip:
      Q_EMIT candidatePicked(row, -1);
      break;
    case ReviewRowLayout::Part::none:
      break;
  }
}

void ImportEntryListView::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void ImportEntryListView::mouseMoveEvent(QMouseEvent*) {
  // Hover is tracked by the viewport's hover events; a drag selects nothing here.
}

void ImportEntryListView::keyPressEvent(QKeyEvent* event) {
  const QModelIndex current = currentIndex();
  const bool activate = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                        event->key() == Qt::Key_Space;
  if (kind_ == Kind::review && current.isValid() && activate) {
    if (!event->isAutoRepeat()) Q_EMIT toggleRequested(current.row());
    event->accept();
    return;
  }
  QListView::keyPressEvent(event);
}

}  // namespace corvane::app
