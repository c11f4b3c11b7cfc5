/*
 * Shows chart entries as rows with rank, movement, artwork, texts and two round buttons, and turns
 * clicks and keys into play and add requests that carry the row number. The model pairs each entry
 * with its prepared texts, an identity string and two resolve statuses. Its dataChanged signal
 * also starts or stops the one animation behind the spinners. The delegate paints a row and finds
 * its buttons through the same rectangle functions, while the list hands it the pointer position,
 * the compact flag and the spinner angle. The list stays as tall as its rows together, so row
 * count, row height and compact flag must change along with fitHeight.
 */
#include "app/screens/chart/chart_entry_list.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolTip>
#include <QVariantAnimation>

#include "app/core/theme/app_theme.h"
#include "app/core/theme/motion.h"
#include "app/core/theme/progress_spinner.h"
#include "app/screens/widgets/clickable.h"
#include "app/screens/widgets/glyph.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/screens/widgets/track_list_view.h"

namespace corvane::app {

namespace {

// Two artists "A" and "B" give "A, B"; an empty list gives an empty string, so the subtitle line
// stays blank.
QString joinedNames(const bridge::SharedList<bridge::ArtistSummary>& artists) {
  QStringList names;
  for (const auto& a : artists.get()) names << a.name();
  return names.join(QStringLiteral(", "));
}

// Prefers the high resolution address and treats an empty one like an absent one. Without artwork
// the result is an empty string, which paint takes as the cue for the music note.
QString bestAddress(const std::optional<bridge::Artwork>& art) {
  if (!art) return {};
  if (art->urlHigh() && !art->urlHigh()->isEmpty()) return *art->urlHigh();
  return art->url();
}

// The prefix keeps ids of different kinds apart, since a track and an album may carry the same id.
// What is none of the first three is taken as a playlist, the same fallback as in itemId and
// extractItemInfo.
QString itemKind(const bridge::MediaItem& item) {
  if (item.is<bridge::MediaItem_Track>()) return QStringLiteral("track:");
  if (item.is<bridge::MediaItem_Album>()) return QStringLiteral("album:");
  if (item.is<bridge::MediaItem_Artist>()) return QStringLiteral("artist:");
  return QStringLiteral("playlist:");
}

QString itemId(const bridge::MediaItem& item) {
  if (item.is<bridge::MediaItem_Track>()) return item.as<bridge::MediaItem_Track>().field0().id();
  if (item.is<bridge::MediaItem_Album>()) return item.as<bridge::MediaItem_Album>().field0().id();
  if (item.is<bridge::MediaItem_Artist>()) return item.as<bridge::MediaItem_Artist>().field0().id();
  return item.as<bridge::MediaItem_Playlist>().field0().id();
}

// The artwork is loaded at the wide row's size and drawn into the compact one's too.
constexpr int kArtwork = 64;
constexpr int kCompactArtwork = 54;
// Room kept at the row's end for the two buttons, and for the statistics when wide.
constexpr int kButtonsWidth = AppSpacing::m + ChartEntryDelegate::kButtonSize + 10 +
                              ChartEntryDelegate::kButtonSize + AppSpacing::l;
// Wide rows draw the caption at the left and the value at the right of this same width, so both
// have to fit in it side by side.
constexpr int kStatsWidth = 75;
// Off the radius scale: the small badge's and the artwork's nearly square corners.
constexpr int kBadgeRadius = 4;
constexpr int kArtworkRadius = 2;

}  // namespace

// A track with id "abc" at rank 7 becomes "track:abc:7". With the rank in it, an item that moves
// to another rank counts as a different row and loses its statuses in setEntries.
QString chartItemActionIdentity(const bridge::ChartItem& entry) {
  return itemKind(entry.item()) + itemId(entry.item()) + u':' + QString::number(entry.rank());
}

// Compares what a row puts on screen, plus the identity, which brings in kind, id and rank.
// Whatever paint newly draws from an entry has to be compared here too, or setEntries would not
// announce a change in it.
bool showsAlike(const bridge::ChartItem& a, const bridge::ChartItem& b) {
  const ChartItemInfo one = extractItemInfo(a);
  const ChartItemInfo other = extractItemInfo(b);
  return chartItemActionIdentity(a) == chartItemActionIdentity(b) && one.title == other.title &&
         one.subtitle == other.subtitle && one.artwork == other.artwork &&
         a.trend() == b.trend() && a.change() == b.change() && a.peakRank() == b.peakRank() &&
         a.weeksOnChart() == b.weeksOnChart();
}

// Reduces the four kinds of item to the same three strings: title, subtitle and artwork address.
// Artists show their own subtitle and playlists their owner; a missing value becomes an empty
// string.
ChartItemInfo extractItemInfo(const bridge::ChartItem& entry) {
  const bridge::MediaItem& item = entry.item();
  ChartItemInfo info;
  if (item.is<bridge::MediaItem_Track>()) {
    const auto& t = item.as<bridge::MediaItem_Track>().field0();
    info = {t.title(), joinedNames(t.artists()), t.thumbnail().urlHigh().value_or(t.thumbnail().url())};
  } else if (item.is<bridge::MediaItem_Album>()) {
    const auto& a = item.as<bridge::MediaItem_Album>().field0();
    info = {a.title(), joinedNames(a.artists()), bestAddress(a.thumbnail())};
  } else if (item.is<bridge::MediaItem_Artist>()) {
    const auto& a = item.as<bridge::MediaItem_Artist>().field0();
    info = {a.name(), a.subtitle().value_or(QString()), bestAddress(a.thumbnail())};
  } else {
    const auto& pl = item.as<bridge::MediaItem_Playlist>().field0();
    info = {pl.title(), pl.owner().value_or(QString()),
            pl.thumbnail().urlHigh().value_or(pl.thumbnail().url())};
  }
  return info;
}

// Draws one button in either of two shapes: a round icon button when the label is empty, or an
// accent coloured pill with icon and label. Saves and restores the painter, so the caller's pen,
// brush and font survive.
void paintChartAction(QPainter& p, const QRectF& rect, bool play, ChartResolveActionStatus status,
                      bool hovered, bool focused, const QString& label, int spinnerAngle) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // Half a pixel inwards puts the 1 px border on pixel centres, where it is drawn sharp and stays
  // inside the rect.
  const QRectF box = rect.adjusted(0.5, 0.5, -0.5, -0.5);
  const bool pill = !label.isEmpty();
  QColor fill = pill ? AppColors::accent : withAlpha(AppColors::onBackground, hovered ? 0.09 : 0.04);
  if (pill) fill.setAlphaF(hovered ? 0.26 : 0.18);
  QColor border = pill ? AppColors::accent : withAlpha(AppColors::onBackground, 0.08);
  if (pill) border.setAlphaF(0.4);
  p.setBrush(fill);
  p.setPen(QPen(border, 1));
  p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
  const QColor ink = pill ? AppColors::lightText : withAlpha(AppColors::onBackground, 0.7);
  const int glyphSize = pill ? 18 : 20;
  // In a pill the icon starts 20 px from the left edge and is 18 px wide, so the label begins at
  // 38 px plus the small spacing. In the round form the 20 px icon is centred both ways.
  const QRectF glyphBox =
      pill ? QRectF(rect.left() + 20, rect.top() + (rect.height() - glyphSize) / 2.0, glyphSize, glyphSize)
           : QRectF(rect.left() + (rect.width() - glyphSize) / 2.0,
                    rect.top() + (rect.height() - glyphSize) / 2.0, glyphSize, glyphSize);
  // Resolving replaces the icon with the turning arc. Success shows a check on both buttons, and
  // any other status falls back to the play or plus icon.
  if (status == ChartResolveActionStatus::resolving) {
    const qreal spinner = 18;
    const QRectF arc(pill ? glyphBox.left() : rect.center().x() - spinner / 2,
                     rect.center().y() - spinner / 2, spinner, spinner);
    ProgressSpinner::paintArc(p, arc, play ? AppColors::accent : withAlpha(AppColors::onBackground, 0.7),
                              2, spinnerAngle);
  } else {
    const Glyph glyph = status == ChartResolveActionStatus::success ? Glyph::check
                        : play                                      ? Glyph::play
                                                                    : Glyph::plus;
    paintGlyph(p, glyph, glyphBox, ink);
  }
  if (pill) {
    p.setFont(pixelFont(AppTextSizes::subtitle, QFont::Bold));
    p.setPen(ink);
    p.drawText(QRectF(glyphBox.right() + AppSpacing::s, rect.top(),
                      rect.right() - glyphBox.right() - AppSpacing::s, rect.height()),
               Qt::AlignLeft | Qt::AlignVCenter, label);
  }
  // Drawn last so that the 2 px ring covers the thinner border along the same outline.
  if (focused) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(AppColors::accent, 2));
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
  }
  p.restore();
}

ChartEntryModel::Row ChartEntryModel::rowOf(const bridge::ChartItem& entry) {
  return {entry, extractItemInfo(entry), chartItemActionIdentity(entry)};
}

// Updates rows in place rather than resetting the model, so selection, current row and running
// statuses survive a refresh. With 3 rows and 5 new entries, rows 0 to 2 are compared and 3 to 4
// inserted; from 5 down to 3, rows 3 to 4 are removed.
void ChartEntryModel::setEntries(const QList<bridge::ChartItem>& entries) {
  const int common = std::min<int>(rows_.size(), entries.size());
  int firstChanged = -1;
  int lastChanged = -1;
  for (int i = 0; i < common; ++i) {
    Row& row = rows_[i];
    if (!showsAlike(row.entry, entries[i])) {
      // A rebuilt row is made without statuses, so a resolve that ran for the previous item does
      // not show on the new one.
      row = rowOf(entries[i]);
      if (firstChanged < 0) firstChanged = i;
      lastChanged = i;
    } else {
      // The row looks the same, so its texts, identity and statuses stay valid and no repaint is
      // asked for; the entry itself is still replaced by the newer one.
      row.entry = entries[i];
    }
  }
  // One signal spans from the first to the last change: with rows 2 and 5 changed it covers 2 to
  // 5. It goes out before rows are added or removed, while both indexes still fit the model.
  if (firstChanged >= 0) Q_EMIT dataChanged(index(firstChanged), index(lastChanged));
  if (entries.size() > rows_.size()) {
    beginInsertRows({}, rows_.size(), entries.size() - 1);
    for (int i = rows_.size(); i < entries.size(); ++i) rows_ << rowOf(entries[i]);
    endInsertRows();
  } else if (entries.size() < rows_.size()) {
    beginRemoveRows({}, entries.size(), rows_.size() - 1);
    rows_.remove(entries.size(), rows_.size() - entries.size());
    endRemoveRows();
  }
}

// Gives the first row with this identity, or -1 when a refresh has dropped or moved the item.
// Check for -1 before passing the result to setStatuses, which indexes the rows directly.
int ChartEntryModel::rowOf(const QString& identity) const {
  for (int i = 0; i < rows_.size(); ++i) {
    if (rows_[i].identity == identity) return i;
  }
  return -1;
}

void ChartEntryModel::setStatuses(int row, ChartResolveActionStatus play,
                                  ChartResolveActionStatus add) {
  Row& r = rows_[row];
  // Unchanged statuses send no signal, which spares a repaint and another pass through
  // followResolving.
  if (r.play == play && r.add == add) return;
  r.play = play;
  r.add = add;
  Q_EMIT dataChanged(index(row), index(row), {PlayStatusRole, AddStatusRole});
}

bool ChartEntryModel::anyResolving() const {
  return std::any_of(rows_.begin(), rows_.end(), [](const Row& r) {
    return r.play == ChartResolveActionStatus::resolving ||
           r.add == ChartResolveActionStatus::resolving;
  });
}

// A flat list: a valid parent is a row, and rows have no children.
int ChartEntryModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_.size();
}

QVariant ChartEntryModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size()) return {};
  const Row& r = rows_[index.row()];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return r.info.title;
    case IdentityRole:
      return r.identity;
    case PlayStatusRole:
      // Statuses travel as plain integers; the delegate's paint casts them back to the enum.
      return static_cast<int>(r.play);
    case AddStatusRole:
      return static_cast<int>(r.add);
    default:
      return {};
  }
}

ChartEntryDelegate::ChartEntryDelegate(QObject* parent)
    : QStyledItemDelegate(parent), artwork_(kArtwork) {}

// Ranks 3, 4 and 11 fall into the top, high and rest tiers; a rank of 0 also lands in the rest.
QColor ChartEntryDelegate::rankColor(quint32 rank) {
  if (rank >= 1 && rank <= 3) return AppColors::chartTierTop;
  if (rank >= 4 && rank <= 10) return AppColors::chartTierHigh;
  return AppColors::chartTierRest;
}

// Used by both sizeHint and fitHeight. If the two differed, the fixed list height would cut off
// rows or leave a gap below them.
int ChartEntryDelegate::rowHeight(bool compact) {
  return (compact ? kCompactArtwork : kArtwork) + AppSpacing::l;
}

QRect ChartEntryDelegate::addRect(const QRect& row) const {
  // QRect::right() is the last pixel inside the row, hence the + 1: a row from 0 with width 400
  // has right() 399, and the button's margin is measured from 400.
  return {row.right() + 1 - AppSpacing::m - kButtonSize, row.top() + (row.height() - kButtonSize) / 2,
          kButtonSize, kButtonSize};
}

// The gap of 10 between the buttons is also counted in kButtonsWidth; change both together or the
// texts run under the play button.
QRect ChartEntryDelegate::playRect(const QRect& row) const {
  return addRect(row).translated(-kButtonSize - 10, 0);
}

QSize ChartEntryDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  return {ChartEntryDelegate::kCompactWidth, rowHeight(compact_)};
}

// Lays the row out from left to right with a running x that each column moves on by its full
// width, drawn or not, so columns line up between rows. Compact rows use smaller slots and fonts
// and leave out the statistics.
void ChartEntryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  // The cast holds because the list sets ChartEntryModel directly on itself; a proxy model in
  // between would break it.
  const auto& model = static_cast<const ChartEntryModel&>(*index.model());
  const bridge::ChartItem& entry = model.entry(index.row());
  const ChartItemInfo& info = model.info(index.row());
  const QRect row = option.rect;
  QPainter& p = *painter;
  p.save();
  p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  const bool compact = compact_;
  const int art = compact ? kCompactArtwork : kArtwork;
  const int height = row.height();
  const bool current = showsFocusRing(option);
  if (option.state & QStyle::State_MouseOver) {
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(AppColors::onBackground, 0.03));
    p.drawRoundedRect(QRectF(row).adjusted(AppSpacing::xs, AppSpacing::xxs, -AppSpacing::xs, -AppSpacing::xxs),
                      10, 10);
  }
  if (current) {
    p.setPen(QPen(withAlpha(AppColors::accent, 0.7), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(row).adjusted(AppSpacing::xs, AppSpacing::xxs, -AppSpacing::xs, -AppSpacing::xxs),
                      10, 10);
  }
  // From here to the matching restore, coordinates start at the row's own top left corner.
  p.translate(row.topLeft());
  int x = AppSpacing::m;
  // Rank, right-aligned in its slot, shrunk to fit.
  const int rankSlot = compact ? 38 : 50;
  QFont rankFont = pixelFont(compact ? AppTextSizes::title : AppTextSizes::rankLarge, QFont::Black);
  rankFont.setStyleHint(QFont::Monospace);
  const QString rank = QString::number(entry.rank());
  // Takes a pixel off at a time until the digits fit the slot, and stops at 8 px even if they
  // still do not.
  while (QFontMetrics(rankFont).horizontalAdvance(rank) > rankSlot && rankFont.pixelSize() > 8)
    rankFont.setPixelSize(rankFont.pixelSize() - 1);
  p.setFont(rankFont);
  p.setPen(rankColor(entry.rank()));
  p.drawText(QRect(x, 0, rankSlot, height), Qt::AlignRight | Qt::AlignVCenter, rank);
  x += rankSlot + 14;

  // Movement.
  const QRect tag(x, (height - art) / 2, 26, art);
  // A missing change shows as a dash. The value is used for up and down alone, with the arrow
  // resting on the tag's middle line and the number hanging below it.
  const QString change = entry.change() ? QString::number(*entry.change()) : QStringLiteral("-");
  switch (entry.trend()) {
    case bridge::Trend::up:
    case bridge::Trend::down: {
      const bool up = entry.trend() == bridge::Trend::up;
      p.setPen(up ? AppColors::chartRise : AppColors::accent);
      p.setFont(pixelFont(AppTextSizes::large, QFont::Bold));
      p.drawText(tag.adjusted(0, 0, 0, -tag.height() / 2), Qt::AlignHCenter | Qt::AlignBottom,
                 up ? QStringLiteral("\u2191") : QStringLiteral("\u2193"));
      p.setFont(pixelFont(AppTextSizes::tiny, QFont::Bold));
      p.drawText(tag.adjusted(0, tag.height() / 2, 0, 0), Qt::AlignHCenter | Qt::AlignTop, change);
      break;
    }
    case bridge::Trend::same:
      p.setPen(withAlpha(AppColors::onBackground, 0.4));
      p.setFont(pixelFont(AppTextSizes::large, QFont::Bold));
      p.drawText(tag, Qt::AlignCenter, QStringLiteral("\u2014"));
      break;
    case bridge::Trend::newEntry:
    case bridge::Trend::reEntry: {
      p.save();
      // Moving the origin to the tag's centre before turning lets the box be laid out around 0,0.
      // After the turn its width runs along the tag's height and the text reads upwards.
      p.translate(tag.center());
      p.rotate(-90);
      const QString text =
          entry.trend() == bridge::Trend::newEntry ? QStringLiteral("NEW") : QStringLiteral("RE");
      // Turned on its side the letters are read across the tag's 26 px: they take most of it.
      const QFont badge = pixelFont(AppTextSizes::tiny, QFont::Black);
      p.setFont(badge);
      const QFontMetrics metrics(badge);
      const int w = metrics.horizontalAdvance(text) + AppSpacing::s;
      const int across = metrics.capHeight() + AppSpacing::s + AppSpacing::xxs;
      const QRectF box(-w / 2.0, -across / 2.0, w, across);
      QColor fill = AppColors::chartNewEntry;
      fill.setAlphaF(0.15);
      p.setPen(Qt::NoPen);
      p.setBrush(fill);
      p.drawRoundedRect(box, kBadgeRadius, kBadgeRadius);
      p.setPen(AppColors::chartNewEntry);
      p.drawText(box, Qt::AlignCenter, text);
      p.restore();
      break;
    }
    case bridge::Trend::unknown:
      break;
  }
  x += 26 + 14;

  // Artwork.
  const QRectF artBox(x, (height - art) / 2.0, art, art);
  // One path serves three times: filled as the ground that shows until the picture is there, as
  // the clip for the picture, and as the outline drawn over its edge.
  QPainterPath clip;
  clip.addRoundedRect(artBox, kArtworkRadius, kArtworkRadius);
  p.fillPath(clip, AppColors::artworkBox);
  if (!info.artwork.isEmpty()) {
    // The clip needs its own save and restore; left in place it would hide the texts that follow.
    p.save();
    p.setClipPath(clip);
    artwork_.paint(p, info.artwork, artBox);
    p.restore();
  } else {
    // A third is taken off each side, so the note gets the middle 18 px of the compact 54 px box.
    paintGlyph(p, Glyph::musicNote, artBox.adjusted(art / 3.0, art / 3.0, -art / 3.0, -art / 3.0),
               withAlpha(AppColors::onBackground, 0.25));
  }
  p.setPen(QPen(withAlpha(AppColors::onBackground, 0.06), 1));
  p.setBrush(Qt::NoBrush);
  p.drawPath(clip);
  x += art + AppSpacing::l;

  // Texts, then the statistics when wide, then the buttons.
  const int stats = compact ? 0 : kStatsWidth + AppSpacing::l;
  // In a compact row x is now 38 + 14 + 26 + 14 + 54 = 146 plus the margins, in a wide one 168.
  // The lower bound of 10 keeps the width positive when a row is too narrow for its columns.
  const int textWidth = std::max(10, row.width() - x - kButtonsWidth - stats);
  const QFont titleFont = pixelFont(compact ? AppTextSizes::body : AppTextSizes::bodyLarge, QFont::Bold);
  const QFont subFont = pixelFont(compact ? AppTextSizes::caption : AppTextSizes::subtitle);
  const QFontMetrics tm(titleFont);
  const QFontMetrics sm(subFont);
  const int block = tm.height() + AppSpacing::xs + sm.height();
  // Title and subtitle are centred as one block, also when the subtitle is empty, so titles keep
  // the same height in all rows of a layout.
  const int top = (height - block) / 2;
  p.setFont(titleFont);
  p.setPen(AppColors::lightText);
  p.drawText(QRect(x, top, textWidth, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
             tm.elidedText(info.title, Qt::ElideRight, textWidth));
  p.setFont(subFont);
  p.setPen(withAlpha(AppColors::onBackground, 0.5));
  p.drawText(QRect(x, top + tm.height() + AppSpacing::xs, textWidth, sm.height()),
             Qt::AlignLeft | Qt::AlignVCenter, sm.elidedText(info.subtitle, Qt::ElideRight, textWidth));
  if (!compact) {
    const int sx = x + textWidth + AppSpacing::l;
    const QFont statFont = pixelFont(AppTextSizes::tiny, QFont::Bold);
    p.setFont(statFont);
    const int line = QFontMetrics(statFont).height();
    const QString peak = entry.peakRank() ? u'#' + QString::number(*entry.peakRank()) : QStringLiteral("-");
    const QString weeks = entry.weeksOnChart() ? QString::number(*entry.weeksOnChart()) : QStringLiteral("-");
    const int sy = (height - 2 * line - AppSpacing::xs) / 2;
    p.setPen(withAlpha(AppColors::onBackground, 0.4));
    // Short fixed captions: the column is too narrow for the chips' words in every language.
    p.drawText(QRect(sx, sy, kStatsWidth, line), Qt::AlignLeft, QStringLiteral("PEAK"));
    p.drawText(QRect(sx, sy + line + AppSpacing::xs, kStatsWidth, line), Qt::AlignLeft,
               QStringLiteral("WKS"));
    p.setPen(withAlpha(AppColors::onBackground, 0.85));
    p.drawText(QRect(sx, sy, kStatsWidth, line), Qt::AlignRight, peak);
    p.drawText(QRect(sx, sy + line + AppSpacing::xs, kStatsWidth, line), Qt::AlignRight, weeks);
  }
  p.restore();

  // Back in viewport coordinates, which the button rectangles, the pointer position and the hit
  // tests in editorEvent share.
  const QRect play = playRect(row);
  const QRect add = addRect(row);
  const auto status = [&](int role) {
    return static_cast<ChartResolveActionStatus>(index.data(role).toInt());
  };
  paintChartAction(p, play, true, status(ChartEntryModel::PlayStatusRole), play.contains(pointer_),
                   false, {}, spinnerAngle_);
  paintChartAction(p, add, false, status(ChartEntryModel::AddStatusRole), add.contains(pointer_),
                   false, {}, spinnerAngle_);
}

bool ChartEntryDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                     const QStyleOptionViewItem& option, const QModelIndex& index) {
  // The row's buttons act like buttons: pressed and released on one, with the left button.
  if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    const bool left = mouse->button() == Qt::LeftButton;
    const QPoint at = mouse->position().toPoint();
    const bool onPlay = left && playRect(option.rect).contains(at);
    const bool onAdd = left && addRect(option.rect).contains(at);
    if (event->type() == QEvent::MouseButtonPress) {
      // Each press sets both fields, so one beside the buttons or with another mouse button
      // forgets an earlier press. Persistent indexes follow their row when others are inserted or
      // removed before the release.
      pressedPlay_ = onPlay ? QPersistentModelIndex(index) : QPersistentModelIndex();
      pressedAdd_ = onAdd ? QPersistentModelIndex(index) : QPersistentModelIndex();
    } else if (onPlay && pressedPlay_ == index) {
      pressedPlay_ = QPersistentModelIndex();
      Q_EMIT playClicked(index);
      return true;
    } else if (onAdd && pressedAdd_ == index) {
      pressedAdd_ = QPersistentModelIndex();
      Q_EMIT addClicked(index);
      return true;
    }
  }
  return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// The two buttons explain themselves by tooltip; elsewhere on the row the base class answers.
bool ChartEntryDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                   const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (event->type() == QEvent::ToolTip) {
    const auto& texts = textsOf(view);
    if (playRect(option.rect).contains(event->pos())) {
      QToolTip::showText(event->globalPos(), texts.chartPlay(), view);
      return true;
    }
    if (addRect(option.rect).contains(event->pos())) {
      QToolTip::showText(event->globalPos(), texts.menuAddToPlaylist(), view);
      return true;
    }
  }
  return QStyledItemDelegate::helpEvent(event, view, option, index);
}

ChartEntryList::ChartEntryList(QWidget* parent)
    : QListView(parent), delegate_(this) {
  setObjectName(QStringLiteral("chartRows"));
  setModel(&model_);
  setItemDelegate(&delegate_);
  setUpRowList(*this);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Without tracking, move events arrive only while a mouse button is held, and the buttons would
  // not light up under a resting hand.
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  viewport()->setAttribute(Qt::WA_Hover);
  viewport()->setCursor(Qt::PointingHandCursor);
  // All spinners share this one angle, so a single animation and one viewport repaint per step
  // turn them together.
  turn_ = ProgressSpinner::turn(this, [this](int angle) {
    delegate_.setSpinnerAngle(angle);
    viewport()->update();
  });

  connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
    // The view reports the click of a row also when one of its buttons took it.
    if (std::exchange(buttonTookClick_, false)) return;
    if (index.isValid()) Q_EMIT playRequested(index.row());
  });
  connect(&delegate_, &ChartEntryDelegate::playClicked, this, [this](const QModelIndex& index) {
    buttonTookClick_ = true;
    Q_EMIT playRequested(index.row());
  });
  connect(&delegate_, &ChartEntryDelegate::addClicked, this, [this](const QModelIndex& index) {
    buttonTookClick_ = true;
    Q_EMIT addRequested(index.row());
  });
  // Artwork arrives after the row was painted, so each loaded picture asks for a repaint.
  connect(&delegate_.artwork(), &TrackArtworkCache::loaded, viewport(), qOverload<>(&QWidget::update));
  connect(&model_, &QAbstractItemModel::rowsInserted, this, &ChartEntryList::fitHeight);
  connect(&model_, &QAbstractItemModel::rowsRemoved, this, &ChartEntryList::fitHeight);
  // Both setStatuses and setEntries emit dataChanged, so a resolve that starts, ends or is
  // replaced is noticed here.
  connect(&model_, &QAbstractItemModel::dataChanged, this, &ChartEntryList::followResolving);
  fitHeight();
}

// The list shows its full length and has no scroll bar of its own; with no rows its height is 0.
void ChartEntryList::fitHeight() {
  setFixedHeight(model_.rowCount() * ChartEntryDelegate::rowHeight(delegate_.compact()));
}

void ChartEntryList::followResolving() {
  // The spinners turn only while a row resolves.
  if (!model_.anyResolving()) {
    turn_->stop();
  } else if (turn_->state() != QAbstractAnimation::Running) {
    startAnimation(turn_);
  }
}

// A width equal to kCompactWidth still counts as wide. fitHeight resizes the list again from
// within this event, but the width is then unchanged, so the nested call ends at the early return.
void ChartEntryList::resizeEvent(QResizeEvent* event) {
  QListView::resizeEvent(event);
  const bool compact = width() < ChartEntryDelegate::kCompactWidth;
  if (compact == delegate_.compact()) return;
  delegate_.setCompact(compact);
  fitHeight();
  // Row heights changed with the mode, so the positions the view has laid out must be computed
  // anew.
  doItemsLayout();
}

// Return, Enter and Space play the current row and plus adds it. These keys stop here; others,
// such as the arrows, go on to the view, as does every key when no row is current.
void ChartEntryList::keyPressEvent(QKeyEvent* event) {
  const QModelIndex current = currentIndex();
  if (current.isValid()) {
    switch (event->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Space:
        Q_EMIT playRequested(current.row());
        return;
      case Qt::Key_Plus:
        Q_EMIT addRequested(current.row());
        return;
      default:
        break;
    }
  }
  QListView::keyPressEvent(event);
}

void ChartEntryList::mouseMoveEvent(QMouseEvent* event) {
  delegate_.setPointer(event->position().toPoint());
  viewport()->update();
  QListView::mouseMoveEvent(event);
}

// On leaving, the pointer moves to a point outside the viewport, so no button stays lit.
bool ChartEntryList::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::Leave) {
    delegate_.setPointer({-1, -1});
    viewport()->update();
  }
  return QListView::viewportEvent(event);
}

void ChartEntryList::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QListView::currentChanged(current, previous);
  // visualRect is relative to the viewport; the shift turns it into the list's own coordinates.
  // Losing the current row sends nothing.
  if (current.isValid()) Q_EMIT currentRowMoved(visualRect(current).translated(viewport()->pos()));
}

}  // namespace corvane::app
