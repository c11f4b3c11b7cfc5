/*
 * Draws the library page and handles browsing, searching, reordering and opening or playing what
 * was picked. Changes of the library state and of the search state both lead to rebuild(), which
 * works out from them and the page's two mode flags whether a status, cards, song hits or the
 * reorder list is shown. Taps, keys and drops go the other way: they call a cubit or flip a flag,
 * and the page follows in a later rebuild(). A held card leads into reorder mode, where a separate
 * list drags a picture of the card and reports the drop by index. The detached coroutines hold
 * guarded pointers and check them after each wait, because the page or the cubit may be gone by
 * then.
 */
#include "app/screens/widgets/row_entrance.h"
#include "app/screens/library/library_screen.h"
#include "app/core/theme/app_theme.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QVariantAnimation>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "app/core/theme/motion.h"
#include "app/navigation/navigator.h"
#include "app/plugins/blocs/import/content_import_cubit.h"
#include "app/plugins/utils/async_utils.h"
#include "app/plugins/utils/media_id.h"
#include "app/screens/library/playlist_playback.h"
#include "app/screens/sheets/playlist_options_sheet.h"
#include "app/screens/sheets/track_options_sheet.h"
#include "app/screens/library/create_playlist_dialog.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/page_scaffold.h"
#include "app/core/theme/progress_spinner.h"
#include "app/screens/widgets/rounded_image.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/screens/widgets/sign_board_widget.h"
#include "app/screens/widgets/track_list_view.h"
#include "app/screens/widgets/field_clear_button.h"

namespace corvane::app {

// The cover is a child widget, while the texts are drawn by paintContent(). Taps come through the
// button's clicked signal, whose handler uses up longPressed_, so one long press swallows at most
// one click.
LibItemCard::LibItemCard(const PlaylistItemProperties& entry, std::function<void()> onTap,
                         QWidget* parent)
    : Clickable(parent), entry_(entry), onTap_(std::move(onTap)) {
  setFixedHeight(rowHeight);
  setAccessibleName(entry.title);
  connect(this, &QAbstractButton::clicked, this, [this] {
    // The release that ends a long press is no tap.
    if (!std::exchange(longPressed_, false)) tap();
  });
  pressTimer_.setSingleShot(true);
  pressTimer_.setInterval(longPressMs);
  connect(&pressTimer_, &QTimer::timeout, this, &LibItemCard::longPress);
  const bool artist = libItemTypeOf(entry.type) == LibItemTypes::artist;
  // A radius of 35 is half of the 70 px side, which makes an artist's cover a circle; other covers
  // get corners of 8.
  auto* cover = new RoundedImage(entry.coverUrl.value_or(QString()), QSize(70, 70),
                                 artist ? 35 : 8, this);
  // Paired with `left` in paintContent(), which counts the same 12 px inset and 70 px cover before
  // the text starts. Move one and the other has to follow.
  cover->move(12, 5);
}

// Runs when the press timer ends. The flag takes the button's state, so the coming click is
// swallowed only if the button is still held; without that, a stale flag could eat a later click.
// The flag is set before the callback, so it already holds when outside code runs.
void LibItemCard::longPress() {
  if (!onLongPress_) return;
  longPressed_ = isDown();
  onLongPress_();
}

void LibItemCard::setPlaying(bool playing) {
  if (playing_ == playing) return;
  playing_ = playing;
  update();
}

// Keeps `pixels` at the right edge free of text. paintContent() takes them off the text width,
// which lets the reorder list draw its drag handle there.
void LibItemCard::setTrailingRoom(int pixels) {
  trailing_ = pixels;
  update();
}

// Starts the long-press clock for a left press, and only when a long-press callback is set;
// otherwise the card is a plain button. Clearing the flag first means that nothing left from an
// earlier press can swallow this one's click.
void LibItemCard::mousePressEvent(QMouseEvent* event) {
  longPressed_ = false;
  if (event->button() == Qt::LeftButton && onLongPress_) {
    pressAt_ = event->position().toPoint();
    pressTimer_.start();
  }
  Clickable::mousePressEvent(event);
}

void LibItemCard::mouseMoveEvent(QMouseEvent* event) {
  // A press that wanders further than the platform's drag distance is no hold, so the clock stops.
  // The distance is measured from the press point, not from the last move.
  if (pressTimer_.isActive() &&
      (event->position().toPoint() - pressAt_).manhattanLength() > QApplication::startDragDistance()) {
    pressTimer_.stop();
  }
  Clickable::mouseMoveEvent(event);
}

// The order matters: the timer stops first so that it cannot fire after the release, then the base
// class emits clicked, whose handler reads longPressed_. Clearing the flag last covers a release
// outside the card, where no click comes to use it up.
void LibItemCard::mouseReleaseEvent(QMouseEvent* event) {
  pressTimer_.stop();
  Clickable::mouseReleaseEvent(event);
  longPressed_ = false;
}

// Draws the hover surface, the title and the subtitle line, with the whole text block centred in
// the card's height.
void LibItemCard::paintContent(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  if (isHovered()) {
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(AppColors::onBackground, 0.04));
    p.drawRoundedRect(QRectF(rect()).adjusted(4, 1, -4, -1), AppRadii::large, AppRadii::large);
  }
  // The text starts at 96: the 12 px inset, the 70 px cover and a 14 px gap. The width is held at
  // zero or more for cards narrower than that.
  const int left = 12 + 70 + 14;
  const int width = std::max(0, this->width() - left - trailing_);
  const QFont titleFont = pixelFont(AppTextSizes::body, QFont::DemiBold);
  const QFontMetrics titleMetrics(titleFont);
  // Up to two lines of title, then the pin and the subtitle.
  QString title = entry_.title;
  QStringList lines;
  // `cut` shrinks to the longest beginning of the title that fits the width. If it never shrinks,
  // the title takes one line.
  int cut = title.size();
  while (cut > 0 && titleMetrics.horizontalAdvance(title.left(cut)) > width) --cut;
  if (cut >= title.size()) {
    lines << title;
  } else {
    // Breaks at the last space that fits, or in the middle of a word if there is none. For "Road
    // trip songs" with room for "Road trip so", cut is 12 and the space is at 9, so the lines are
    // "Road trip" and "songs". The second line takes all the rest and is elided, so there are
    // never three.
    const int space = title.left(cut).lastIndexOf(QLatin1Char(' '));
    const int split = space > 0 ? space : cut;
    lines << title.left(split);
    lines << titleMetrics.elidedText(title.mid(split).trimmed(), Qt::ElideRight, width);
  }
  const int lineHeight = titleMetrics.height();
  const int subtitleHeight = 18;
  // The 4 is the gap between title and subtitle, added to y again after the title lines. Both
  // places must agree or the block is no longer centred.
  const int total = int(lines.size()) * lineHeight + 4 + subtitleHeight;
  int y = (height() - total) / 2;
  p.setFont(titleFont);
  p.setPen(AppColors::lightText);
  for (const auto& line : lines) {
    p.drawText(QRect(left, y, width, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
    y += lineHeight;
  }
  y += 4;
  int x = left;
  // Each mark is 14 px wide with a 4 px gap, so it moves the subtitle by 18. With both marks the
  // subtitle starts 36 px further right and is elided to a width 36 px smaller.
  if (playing_) {
    paintGlyph(p, Glyph::nowPlaying, QRectF(x, y + 2, 14, 14), AppColors::accent);
    x += 18;
  }
  if (entry_.isPinned) {
    paintGlyph(p, Glyph::pin, QRectF(x, y + 2, 14, 14), AppColors::accent);
    x += 18;
  }
  p.setFont(pixelFont(AppTextSizes::small));
  p.setPen(AppColors::mutedText);
  p.drawText(
      QRect(x, y, width - (x - left), subtitleHeight), Qt::AlignLeft | Qt::AlignVCenter,
      QFontMetrics(pixelFont(AppTextSizes::small))
          .elidedText(entry_.subtitle.value_or(QString()), Qt::ElideRight, width - (x - left)));
}

// Limits a drop to the dragged entry's own group, counting on the pinned entries standing first.
// `to` is an insertion position before the removal, so it may equal the list's size. With 2 pinned
// entries out of 5, dragging entry 3 to 0 gives 2, the first unpinned place, and dragging entry 0
// to 4 also gives 2, the end of the pinned group. A `from` outside the list leaves `to` unchanged.
int libraryDropTarget(const QList<PlaylistItemProperties>& shown, int from, int to) {
  if (from < 0 || from >= shown.size()) return to;
  const int pinned = int(std::count_if(shown.cbegin(), shown.cend(),
                                       [](const PlaylistItemProperties& e) { return e.isPinned; }));
  return shown[from].isPinned ? std::clamp(to, 0, pinned)
                              : std::clamp(to, pinned, int(shown.size()));
}

namespace {

// The filled pill that leaves reorder mode.
class DoneButton : public Clickable {
 public:
  // The pill's width follows its label, with 16 px on either side, measured in the same font that
  // paintContent() draws with. A different font there would no longer match this size.
  DoneButton(const QString& label, QWidget* parent) : Clickable(parent), label_(label) {
    setAccessibleName(label);
    const QFontMetrics metrics(pixelFont(AppTextSizes::body, QFont::DemiBold));
    setFixedSize(metrics.horizontalAdvance(label) + 32, 36);
  }

 protected:
  void paintContent(QPainter& p) override {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(isHovered() ? AppColors::accent.lighter(112) : AppColors::accent);
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    p.setFont(pixelFont(AppTextSizes::body, QFont::DemiBold));
    p.setPen(AppColors::onBackground);
    p.drawText(rect(), Qt::AlignCenter, label_);
  }

 private:
  QString label_;
};

// The swap icon and the reorder hint above the list. It opens and closes by growing and
// shrinking its height, its line centred in the part shown.
class ReorderHint : public QWidget {
 public:
  static constexpr int openHeight = 36;

  // Starts shut at height 0. Since the animation drives the fixed height, the page's layout moves
  // the rows below along with it.
  explicit ReorderHint(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("libraryReorderHint"));
    setFixedHeight(0);
    size_.setDuration(200);
    size_.setEasingCurve(QEasingCurve::InOutCubic);
    QObject::connect(&size_, &QVariantAnimation::valueChanged, this,
                     [this](const QVariant& v) { setFixedHeight(v.toInt()); });
  }
  // Opens with `text`, or closes keeping the text it shows until it is shut.
  void setOpen(bool open, const QString& text = {}) {
    // New text is taken only on opening. A closing call passes none, and taking that would blank
    // the line while it is still shrinking.
    if (open && text != text_) {
      text_ = text;
      update();
    }
    if (open == open_) return;
    open_ = open;
    size_.stop();
    // Starts from the present height, not from a fixed end, so a change of mind halfway goes on
    // without a jump: closing at height 20 runs from 20 to 0.
    size_.setStartValue(height());
    size_.setEndValue(open ? openHeight : 0);
    startAnimation(size_);
  }
  bool isOpen() const { return open_; }
  const QString& text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The line keeps its full 36 px and is cut off evenly at both ends. At a height of 12 its top
    // lies at -12, so the middle 12 px are seen.
    const QRect line(0, (height() - openHeight) / 2, width(), openHeight);
    paintGlyph(p, Glyph::swap, QRectF(16, line.top() + (openHeight - 16) / 2.0, 16, 16),
               AppColors::mutedText);
    p.setFont(pixelFont(AppTextSizes::small));
    p.setPen(AppColors::mutedText);
    // The text begins at 40, after the 16 px margin, the 16 px icon and an 8 px gap, and ends 16
    // px before the right edge. Hence the 56 taken off the width for eliding.
    p.drawText(line.adjusted(40, 0, -16, 0), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(p.font()).elidedText(text_, Qt::ElideRight, width() - 56));
  }

 private:
  QString text_;
  bool open_ = false;
  QVariantAnimation size_;
};

// The dragged row raised over the list: its picture scaled about its centre, on a surface that
// turns from the page colour to a lighter one, over a shadow that deepens as it rises.
class LibraryLiftedRow : public QWidget {
 public:
  // Room around the row for the shadow and the growth.
  static constexpr int margin = 16;

  // The card is held by a guarded pointer because this widget has a different parent and may
  // outlive it. Mouse events pass through, so the raised picture does not come between the pointer
  // and the list.
  LibraryLiftedRow(QWidget* card, QWidget* parent) : QWidget(parent), card_(card) {
    setObjectName(QStringLiteral("libraryLiftedRow"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  // `t` runs from 0, lying flat in the list, to 1, fully raised. Scale, shadow and surface colour
  // all follow from it in paintEvent().
  void setLift(qreal t) {
    t_ = t;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF row = QRectF(rect()).adjusted(margin, margin, -margin, -margin);
    // The widget's own size stays fixed while the row grows inside it, so the growth and the
    // shadow must both fit in `margin`.
    const qreal scale = 1 + (LibraryReorderList::liftedScale - 1) * t_;
    const QSizeF size = row.size() * scale;
    const QRectF shown(row.center() - QPointF(size.width(), size.height()) / 2, size);
    const qreal radius = AppRadii::large;
    // Elevation: layers of shade spreading and dropping with the rise.
    p.setPen(Qt::NoPen);
    // The widest layer is drawn first and the narrower ones over it, so the shade adds up towards
    // the row. Fully raised, the layers spread by 10, 7.5, 5 and 2.5 px and sit 3 px lower, so the
    // outermost reaches 13 px below the row.
    for (int i = 4; i >= 1; --i) {
      const qreal spread = i * 2.5 * t_;
      p.setBrush(withAlpha(AppColors::scrim, 0.1 * t_));
      p.drawRoundedRect(shown.adjusted(-spread, -spread + 3 * t_, spread, spread + 3 * t_),
                        radius + spread, radius + spread);
    }
    p.setBrush(blendColors(AppColors::background, AppColors::surfaceContainerHighest, t_));
    p.drawRoundedRect(shown, radius, radius);
    QPainterPath clip;
    clip.addRoundedRect(shown, radius, radius);
    p.setClipPath(clip);
    // The card's own drawing, taken anew whenever the card's size changed since (the list laid
    // out or the window resized while the row is held).
    if (card_ && picture_.deviceIndependentSize().toSize() != card_->size()) {
      // The pixmap is made in device pixels and then told its ratio, which keeps the picture sharp
      // on scaled displays and makes the size comparison above work in logical pixels.
      picture_ = QPixmap(card_->size() * card_->devicePixelRatioF());
      picture_.setDevicePixelRatio(card_->devicePixelRatioF());
      picture_.fill(Qt::transparent);
      // Rendering works although the card is hidden during the drag. With DrawChildren alone the
      // card's window background is left out, so the surface painted above shows through.
      card_->render(&picture_, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    p.drawPixmap(shown, picture_, QRectF(picture_.rect()));
    // The handle is drawn here and not by the card, so its place and size are scaled by hand to
    // stay in line with the scaled picture.
    const QRectF handle(shown.right() - LibraryReorderList::handleWidth * scale, shown.top(),
                        LibraryReorderList::handleWidth * scale, shown.height());
    const qreal glyph = 20 * scale;
    paintGlyph(p, Glyph::dragHandle,
               QRectF(handle.center() - QPointF(glyph, glyph) / 2, QSizeF(glyph, glyph)),
               AppColors::accent);
  }

 private:
  QPointer<QWidget> card_;
  QPixmap picture_;
  qreal t_ = 0;
};

// Finds the nearest scroll area among the widget's ancestors, or null when the widget stands
// alone. In that case the dragged row is raised inside the list itself and autoScroll() does
// nothing.
QScrollArea* scrollAreaAround(QWidget* widget) {
  for (QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
    if (auto* area = qobject_cast<QScrollArea*>(w)) return area;
  }
  return nullptr;
}

}  // namespace

// Makes its own cards without tap callbacks and positions them by hand in place(), with no layout,
// so that rows can move apart during a drag. The fixed height of one row height per entry is what
// the row arithmetic below relies on.
LibraryReorderList::LibraryReorderList(const QList<PlaylistItemProperties>& entries,
                                       std::function<void(int, int)> onDrop, QWidget* parent)
    : QWidget(parent), onDrop_(std::move(onDrop)) {
  setObjectName(QStringLiteral("libraryReorderList"));
  setCursor(Qt::OpenHandCursor);
  setFixedHeight(int(entries.size()) * LibItemCard::rowHeight);
  for (const auto& entry : entries) {
    auto* card = new LibItemCard(entry, {}, this);
    // The card takes no taps here: the list drags it.
    card->setAttribute(Qt::WA_TransparentForMouseEvents);
    card->setFocusPolicy(Qt::NoFocus);
    card->setTrailingRoom(handleWidth + 8);
    cards_ << card;
  }
  // About 60 ticks a second. The timer runs only between the start of a drag and the release.
  scrollTimer_.setInterval(16);
  connect(&scrollTimer_, &QTimer::timeout, this, &LibraryReorderList::autoScroll);
  rise_.setDuration(200);
  rise_.setEasingCurve(QEasingCurve::OutCubic);
  rise_.setStartValue(0.0);
  rise_.setEndValue(1.0);
  // `rise_` animates from 0 to 1 and passes the value on to the raised row, if there still is one.
  connect(&rise_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    lift_ = v.toReal();
    if (lifted_) static_cast<LibraryLiftedRow*>(lifted_.data())->setLift(lift_);
  });
  place();
}

// The raised row is usually a child of the scroll area's viewport, not of this list, so it would
// stay on screen if the list went away in the middle of a drag.
LibraryReorderList::~LibraryReorderList() { delete lifted_.data(); }

QWidget* LibraryReorderList::liftedRow() const { return lifted_.data(); }

// Puts a picture of the dragged card over the list and hides the card itself. The picture belongs
// to the viewport where there is one, so its shadow and growth are not clipped at the list's
// edges. dragged_ must already be set, and the caller runs place() afterwards to give the picture
// its position.
void LibraryReorderList::raiseDragged() {
  LibItemCard* card = cards_[dragged_];
  QScrollArea* area = scrollAreaAround(this);
  QWidget* over = area ? area->viewport() : this;
  delete lifted_.data();
  auto* lifted = new LibraryLiftedRow(card, over);
  lifted_ = lifted;
  card->hide();
  lifted->show();
  lifted->raise();
  lift_ = 0;
  rise_.stop();
  startAnimation(rise_);
}

// Removes the raised row and shows the cards again. It leaves the geometry alone, so place() has
// to follow.
void LibraryReorderList::settleDragged() {
  rise_.stop();
  lift_ = 0;
  delete lifted_.data();
  for (LibItemCard* card : cards_) card->show();
}

void LibraryReorderList::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

QSize LibraryReorderList::sizeHint() const {
  return {320, int(cards_.size()) * LibItemCard::rowHeight};
}

QRect LibraryReorderList::handleRect(int row) const {
  return QRect(width() - handleWidth, row * LibItemCard::rowHeight, handleWidth,
               LibItemCard::rowHeight);
}

// Turns the top of the dragged row into the row it would land on, judged by the row's centre. With
// rows of 80 px, a top at 30 has its centre at 70 and gives slot 0, while a top at 50 has it at 90
// and gives slot 1. It is called only during or at the end of a drag, so there is at least one
// card.
int LibraryReorderList::slotAt(int y) const {
  const int centre = y + LibItemCard::rowHeight / 2;
  return std::clamp(centre / LibItemCard::rowHeight, 0, int(cards_.size()) - 1);
}

// Sets the geometry of all cards from dragged_ and dragY_ alone, so it can be repeated at any
// time. Dragging card 1 to slot 3 moves cards 2 and 3 up to rows 1 and 2 and leaves row 3 open;
// dragging card 3 to slot 1 moves cards 1 and 2 down to rows 2 and 3. The order in cards_ is not
// touched until the drop.
void LibraryReorderList::place() {
  const int h = LibItemCard::rowHeight;
  const int slot = dragged_ >= 0 ? slotAt(dragY_) : -1;
  for (int i = 0; i < cards_.size(); ++i) {
    int row = i;
    if (dragged_ >= 0 && i != dragged_) {
      // The others close the dragged row's gap and open one where it would land.
      if (i > dragged_ && i <= slot) row = i - 1;
      if (i < dragged_ && i >= slot) row = i + 1;
    }
    const int y = i == dragged_ ? dragY_ : row * h;
    cards_[i]->setGeometry(0, y, width(), h);
  }
  if (dragged_ >= 0 && lifted_) {
    const int m = LibraryLiftedRow::margin;
    // The raised row lives in its parent's coordinates, which shift against the list's when the
    // page scrolls. That is why autoScroll() has to call place() after each step.
    const QPoint at = mapTo(lifted_->parentWidget(), QPoint(0, dragY_));
    lifted_->setGeometry(QRect(at, QSize(width(), h)).adjusted(-m, -m, m, m));
  }
  update();
}

void LibraryReorderList::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const int h = LibItemCard::rowHeight;
  // The dragged row's handle goes up with its raised picture.
  for (int i = 0; i < cards_.size(); ++i) {
    if (i == dragged_) continue;
    // QRect::right() is the last pixel inside the rectangle, hence the + 1 to make the handle end
    // flush with the row.
    const QRect row = cards_[i]->geometry();
    const QRectF handle(row.right() - handleWidth + 1, row.top(), handleWidth, h);
    paintGlyph(p, Glyph::dragHandle, handle.adjusted(14, (h - 20) / 2.0, -14, -(h - 20) / 2.0),
               AppColors::mutedText);
  }
}

// Only notes the row and the point; a press without movement changes nothing. Other buttons go on
// to the base class.
void LibraryReorderList::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  const int y = event->position().toPoint().y();
  pressed_ = y >= 0 && y < height() ? y / LibItemCard::rowHeight : -1;
  pressAt_ = event->position().toPoint();
  event->accept();
}

void LibraryReorderList::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  // Three pixels of movement, horizontal and vertical added together, begin the drag. Less than
  // that counts as a shaky press.
  if (dragged_ < 0) {
    // No long press: the first movement starts the drag.
    if (pressed_ < 0 || (at - pressAt_).manhattanLength() < 3) return;
    dragged_ = pressed_;
    // Where inside the row it was grabbed, so the row does not jump to the pointer. With rows of
    // 80 px, a press at 170 grabs row 2 at offset 10, and moving to 200 puts the row's top at 190.
    grabOffset_ = pressAt_.y() - dragged_ * LibItemCard::rowHeight;
    setCursor(Qt::ClosedHandCursor);
    scrollTimer_.start();
    raiseDragged();
  }
  // Keeps the row within the list, however far the pointer goes.
  dragY_ = std::clamp(at.y() - grabOffset_, 0, height() - LibItemCard::rowHeight);
  place();
}

// Ends a drag or a plain press. The landing slot is read before dragged_ is cleared, and dragged_
// is cleared before place() runs, so that every card goes to a regular row.
void LibraryReorderList::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  scrollTimer_.stop();
  setCursor(Qt::OpenHandCursor);
  const int from = dragged_;
  const int slot = from >= 0 ? slotAt(dragY_) : -1;
  pressed_ = -1;
  dragged_ = -1;
  if (from < 0) return;
  settleDragged();
  // With five entries, card 1 dropped in slot 3 is reported as (1, 4), before the entry now at 4,
  // while card 3 dropped in slot 1 is reported as (3, 1). A drop on its own row reports nothing.
  if (slot != from) {
    // The slot is a position after the removal; the list reports it before the removal.
    const int to = slot > from ? slot + 1 : slot;
    // The cards take their new order here, ahead of the callback, so the drop is seen at once and
    // does not wait for the library's next state.
    cards_.move(from, slot);
    place();
    if (onDrop_) onDrop_(from, to);
  } else {
    place();
  }
}

// Called by the timer and not by mouse moves, because a pointer resting near an edge sends no
// moves while the list still has to scroll. For the same reason the position is read from the
// cursor.
void LibraryReorderList::autoScroll() {
  auto* area = scrollAreaAround(this);
  if (!area || dragged_ < 0) return;
  const QPoint inViewport = area->viewport()->mapFromGlobal(QCursor::pos());
  const int edge = 48;
  const int viewHeight = area->viewport()->height();
  int step = 0;
  // The step is how deep the pointer is inside the 48 px edge zone. 10 px below the top it is -38,
  // which scrolls by 19 px per tick; beyond the edge it is held at 48, so 24 px is the most.
  if (inViewport.y() < edge) step = -(edge - inViewport.y());
  if (inViewport.y() > viewHeight - edge) step = inViewport.y() - (viewHeight - edge);
  if (step == 0) return;
  // Faster the nearer the edge, as a drag near a list's edge expects.
  auto* bar = area->verticalScrollBar();
  const int before = bar->value();
  bar->setValue(before + std::clamp(step, -edge, edge) / 2);
  // The scroll bar stops at its ends, so the real movement is measured. The dragged row shifts by
  // just that much and stays under the pointer, since the list moved beneath a pointer that did
  // not.
  const int moved = bar->value() - before;
  if (moved == 0) return;
  dragY_ = std::clamp(dragY_ + moved, 0, height() - LibItemCard::rowHeight);
  place();
}

// Builds the header, the search bar and the scrolled list, then connects the states and shows the
// current one. `import` may be null, and the callbacks in `playback` are used only where they are
// set.
LibraryScreen::LibraryScreen(LibraryItemsCubit& library, ContentImportCubit* import,
                             PushNamed push, QWidget* parent, PlaylistPlayback playback)
    : QWidget(parent),
      library_(&library),
      import_(import),
      push_(std::move(push)),
      playback_(std::move(playback)) {
  // The search cubit calls back into the library cubit, which this page does not own. Once the
  // library is gone a search finds nothing.
  QPointer<LibraryItemsCubit> guard(&library);
  search_ = std::make_unique<LibrarySearchCubit>(
      [guard](QString query) -> QCoro::Task<QList<bridge::Track>> {
        if (!guard) co_return QList<bridge::Track>{};
        co_return co_await guard->searchTracks(query);
      });
  setFocusPolicy(Qt::StrongFocus);
  const auto& texts = textsOf(this);
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);

  // The header and the search bar float over the top of the list: they scroll away with it and
  // come back as soon as the list is scrolled up.
  top_ = new QWidget(this);
  top_->setObjectName(QStringLiteral("libraryHeader"));
  // The header floats over the rows, so it needs an opaque ground or they would show through.
  top_->setAutoFillBackground(true);
  QPalette topPalette = top_->palette();
  topPalette.setColor(QPalette::Window, AppColors::background);
  top_->setPalette(topPalette);
  auto* topColumn = new QVBoxLayout(top_);
  topColumn->setContentsMargins(0, 0, 0, 0);
  topColumn->setSpacing(0);
  auto* header = new QWidget(top_);
  header->setFixedHeight(headerHeight);
  auto* bar = new QHBoxLayout(header);
  bar->setContentsMargins(AppSpacing::pageEdge, 0, AppSpacing::m, 0);
  auto* title = new QLabel(texts.libraryTitle(), header);
  title->setFont(pixelFont(AppTextSizes::title, QFont::Bold));
  setTextColor(title, AppColors::lightText);
  bar->addWidget(title);
  bar->addStretch(1);
  // The header's two groups share one place and cross-fade.
  auto* actions = new QWidget(header);
  auto* actionsGrid = new QGridLayout(actions);
  actionsGrid->setContentsMargins(0, 0, 0, 0);
  headerButtons_ = new QWidget(actions);
  auto* buttons = new QHBoxLayout(headerButtons_);
  buttons->setContentsMargins(0, 0, 0, 0);
  searchToggle_ = new IconButton(Glyph::search, texts.searchHintLibrary(), [this] {
    searchOpen_ ? closeSearch() : openSearch();
  }, headerButtons_);
  buttons->addWidget(searchToggle_);
  buttons->addWidget(new IconButton(Glyph::plus, texts.playlistCreateNew(), [this] {
    if (library_) createPlaylistDialog(this, *library_);
  }, headerButtons_));
  buttons->addWidget(new IconButton(Glyph::download, texts.importTitle(), [this] { openImport(); },
                                    headerButtons_));
  actionsGrid->addWidget(headerButtons_, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
  auto* done = new DoneButton(texts.importDone(), actions);
  connect(done, &QAbstractButton::clicked, this, &LibraryScreen::exitReorder);
  done_ = done;
  done_->hide();
  actionsGrid->addWidget(done_, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
  bar->addWidget(actions);
  buttonsOpacity_ = new QGraphicsOpacityEffect(headerButtons_);
  // The opacity effects are on only while a fade runs; fadeHeaderTo() enables them and
  // settleHeaderGroups() turns them off.
  buttonsOpacity_->setEnabled(false);
  headerButtons_->setGraphicsEffect(buttonsOpacity_);
  doneOpacity_ = new QGraphicsOpacityEffect(done_);
  doneOpacity_->setEnabled(false);
  done_->setGraphicsEffect(doneOpacity_);
  headerFade_ = new QVariantAnimation(this);
  headerFade_->setDuration(int(headerFadeDuration.count()));
  connect(headerFade_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& v) { showHeaderGroups(v.toReal()); });
  connect(headerFade_, &QVariantAnimation::finished, this, &LibraryScreen::settleHeaderGroups);
  topColumn->addWidget(header);

  searchBar_ = new QWidget(top_);
  auto* searchRow = new QHBoxLayout(searchBar_);
  searchRow->setContentsMargins(AppSpacing::l, AppSpacing::xs, AppSpacing::l, AppSpacing::s);
  field_ = new QLineEdit(searchBar_);
  field_->setPlaceholderText(texts.searchHintLibrary());
  field_->addAction(glyphIcon(Glyph::search, AppColors::mutedText, 18), QLineEdit::LeadingPosition);
  field_->setFont(pixelFont(AppTextSizes::body));
  field_->setStyleSheet(
      QStringLiteral("QLineEdit { background: %1; color: %2; border: none; "
                     "border-radius: %3px; padding: 8px 12px; }")
          .arg(cssColor(AppColors::onBackground, 0.05), cssColor(AppColors::lightText))
          .arg(AppRadii::large));
  new FieldClearButton(field_, FieldClearButton::Shows::whileNotBlank);
  searchRow->addWidget(field_);
  searchBar_->hide();
  topColumn->addWidget(searchBar_);
  connect(field_, &QLineEdit::textChanged, this, &LibraryScreen::onSearchChanged);

  scroll_ = pageScrollArea(this);
  page->addWidget(scroll_, 1);
  // The scroll area was created after the header and would otherwise lie over it.
  top_->raise();
  // Works from the change since the last value. With a header 56 px high, scrolling from 0 to 30
  // hides 30 px, going on to 100 hides all 56, and coming back to 80 leaves 36 hidden. The second
  // limit, `value`, keeps the header from hiding more than the list has scrolled.
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    // Down hides as much of the header as the list moved, up brings it back at once; at the
    // top of the list it is always whole.
    headerHidden_ = std::clamp(headerHidden_ + value - lastScroll_, 0,
                               std::min(top_->height(), value));
    lastScroll_ = value;
    placeHeader();
  });
  // The scroll bar comes and goes with the list's length, and the viewport's width with it.
  connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { placeHeader(); });

  // A back request in reorder mode (the mouse's back button, the back key) leaves the mode and
  // stays on the page.
  refuseBackWhile(this, [this] {
    if (!reordering_) return false;
    exitReorder();
    return true;
  });

  // Has to come before the first rebuild() and before the listeners below, all of which use the
  // widgets made here.
  buildList();
  connect(&library, &StateHolderBase::stateChanged, this, [this] { rebuild(); });
  connect(search_.get(), &StateHolderBase::stateChanged, this, [this] { rebuild(); });
  rebuild();
  if (const auto& listen = playback_.listenQueue) {
    queueSubscription_ = listen([this](const QString& title, bool) {
      queueTitle_ = title;
      markPlaying();
    });
  }
  if (const auto& listen = playback_.listenCurrentId) {
    currentSubscription_ =
        listen([this](const QString& id) { hits_->tracks().setCurrentTrackId(id); });
  }
}

// The subscriptions hold callbacks that use this page, so they are cancelled before its members
// are destroyed.
LibraryScreen::~LibraryScreen() {
  queueSubscription_.cancel();
  currentSubscription_.cancel();
  search_->close();
}

// Clears the reorder flag and fades the header itself instead of calling exitReorder(), which
// would rebuild the page a second time.
void LibraryScreen::openSearch() {
  // Opening the search leaves reorder mode in the same update.
  if (std::exchange(reordering_, false)) fadeHeaderTo(false);
  searchOpen_ = true;
  searchToggle_->setGlyph(Glyph::close, AppColors::accent);
  rebuild();
  // Focus waits for the next turn of the event loop. The bar may be hidden after all, since
  // rebuild() shows it only when the library has entries.
  QTimer::singleShot(0, field_, [this] {
    if (searchBar_->isVisible()) field_->setFocus();
  });
}

// Clearing a field that holds text runs onSearchChanged() first, which starts a search for an
// empty query; clearSearch() then resets the search state. The closing rebuild() comes after
// searchOpen_ is off, so the last pass sees the final mode.
void LibraryScreen::closeSearch() {
  field_->clear();
  query_.clear();
  search_->clearSearch();
  searchOpen_ = false;
  searchToggle_->setGlyph(Glyph::search, AppColors::lightText);
  rebuild();
}

// The flag is only a wish: rebuild() shows the reorder list just when there are entries to list
// and no search results stand in their place.
void LibraryScreen::enterReorder() {
  if (reordering_) return;
  reordering_ = true;
  fadeHeaderTo(true);
  rebuild();
  // Escape reaches the page while it holds the focus.
  setFocus(Qt::OtherFocusReason);
}

void LibraryScreen::exitReorder() {
  if (!reordering_) return;
  reordering_ = false;
  fadeHeaderTo(false);
  rebuild();
}

// Fades from wherever the header is now, so turning back at 0.4 runs from 0.4 and not from the far
// end.
void LibraryScreen::fadeHeaderTo(bool reorder) {
  const qreal target = reorder ? 1.0 : 0.0;
  headerFade_->stop();
  // Already at the target, so no animation would run and its finished signal would not come to
  // tidy up. The groups are settled here directly.
  if (reorderShown_ == target) {
    settleHeaderGroups();
    return;
  }
  // Both groups are there from the first frame, the incoming one still transparent.
  headerButtons_->show();
  done_->show();
  buttonsOpacity_->setEnabled(true);
  doneOpacity_->setEnabled(true);
  headerFade_->setStartValue(reorderShown_);
  headerFade_->setEndValue(target);
  startAnimation(headerFade_);
}

// The two opacities add up to 1. The value is also kept, as the start of the next fade and for
// settleHeaderGroups() to decide by.
void LibraryScreen::showHeaderGroups(qreal reorderShown) {
  reorderShown_ = reorderShown;
  buttonsOpacity_->setOpacity(1.0 - reorderShown);
  doneOpacity_->setOpacity(reorderShown);
}

void LibraryScreen::settleHeaderGroups() {
  // The hidden group is gone (no clicks, no Tab stop) and no effect stays on.
  const bool reorder = reorderShown_ >= 0.5;
  headerButtons_->setVisible(!reorder);
  done_->setVisible(reorder);
  buttonsOpacity_->setEnabled(false);
  doneOpacity_->setEnabled(false);
}

// isVisibleTo() tells whether the bar would show if the header did, so the height is right even
// before the page is on screen. rebuild() gives the same height to the spacer above the list,
// which keeps the first row clear of the header.
int LibraryScreen::headerGroupHeight() const {
  return headerHeight + (searchBar_->isVisibleTo(top_) ? searchBar_->sizeHint().height() : 0);
}

// A negative top slides the header up out of the page by the hidden amount.
void LibraryScreen::placeHeader() {
  // Clear of the scroll bar, which stays reachable beside it.
  top_->setGeometry(0, -headerHidden_, scroll_->viewport()->width(), headerGroupHeight());
}

void LibraryScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeHeader();
}

// Escape leaves reorder mode; enterReorder() gives the page the focus so that the key arrives
// here. Other keys take the usual way.
void LibraryScreen::keyPressEvent(QKeyEvent* event) {
  if (reordering_ && event->key() == Qt::Key_Escape) {
    exitReorder();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Blanks around the text are dropped, so a field of spaces searches for the empty query.
void LibraryScreen::onSearchChanged() {
  query_ = field_->text().trimmed();
  if (library_) search_->search(query_, library_->state());
}

void LibraryScreen::openOptions(const PlaylistItemProperties& entry) {
  showPlaylistOptsExtSheet(this, entry.title, entry.name, entry.isPinned, entry.id);
}

// Builds the page's column from top to bottom: header spacer, search spinner, status, song hits,
// reorder hint, reorder list, cards and a trailing stretch. The stretch must stay last, because
// showStatus() finds it by its position.
void LibraryScreen::buildList() {
  // One host for the page's life: a search state updates its parts in place.
  host_ = new QWidget(this);
  host_->setStyleSheet(QStringLiteral("background: transparent;"));
  rows_ = new QVBoxLayout(host_);
  rows_->setContentsMargins(AppSpacing::s, 0, AppSpacing::s, AppSpacing::xl);
  rows_->setSpacing(0);
  // An empty strip as high as the floating header, so the first row starts below it.
  headerSpace_ = new QWidget(host_);
  rows_->addWidget(headerSpace_);
  searchSpinner_ = new ProgressSpinner(AppColors::accent, 16, 2, host_);
  rows_->addWidget(searchSpinner_, 0, Qt::AlignHCenter);
  // The library's spinner or a board, in place of the lists.
  statusBox_ = new QWidget(host_);
  auto* status = new QVBoxLayout(statusBox_);
  status->setContentsMargins(0, 0, 0, 0);
  statusBox_->hide();
  rows_->addWidget(statusBox_);
  // The second line says where the hit was found, not who made it.
  hits_ = new TrackListView({.numbered = false, .moreButton = true, .artistLinks = false,
                             .entrance = true},
                            TrackListModel::Subtitle::artists, host_);
  hits_->setObjectName(QStringLiteral("librarySongHits"));
  // The source is looked up in shownHits_ when the subtitle is asked for. rebuild() therefore
  // fills shownHits_ before it hands the tracks to the list.
  hits_->tracks().setSubtitleOf([this](const bridge::Track& track) {
    const auto hit = std::find_if(shownHits_.cbegin(), shownHits_.cend(),
                                  [&](const SongSearchResult& h) { return h.track == track; });
    return textsOf(this).libraryIn(hit == shownHits_.cend() ? LibrarySearchCubit::songSource
                                                            : hit->source);
  });
  rows_->addWidget(hits_);
  // The row is checked against shownHits_, the list that playback reads from, and not against the
  // view.
  connect(hits_, &TrackListView::trackActivated, this, [this](int row) {
    if (row < 0 || row >= shownHits_.size()) return;
    field_->clearFocus();
    playSongHit(shownHits_[row]);
  });
  connect(hits_, &TrackListView::optionsRequested, this,
          [this](int row, const QRect&) { showMoreBottomSheet(this, hits_->shownTrack(row)); });
  // The page, not the list, scrolls.
  hits_->scrollWithPage(scroll_);
  hint_ = new ReorderHint(host_);
  rows_->addWidget(hint_);
  reorderBox_ = new QWidget(host_);
  auto* reorder = new QVBoxLayout(reorderBox_);
  reorder->setContentsMargins(0, 0, 0, 0);
  reorder->setSpacing(0);
  rows_->addWidget(reorderBox_);
  entriesBox_ = new QWidget(host_);
  entries_ = new QVBoxLayout(entriesBox_);
  entries_->setContentsMargins(0, 0, 0, 0);
  entries_->setSpacing(0);
  rows_->addWidget(entriesBox_);
  rows_->addStretch(1);
  setPageContent(scroll_, host_);
}

// Shows one status widget under `key`, or none when `make` is empty. `make` is called only if the
// key differs from the current one, so a running spinner is not restarted by each rebuild.
void LibraryScreen::showStatus(const QString& key, const std::function<QWidget*()>& make,
                               Qt::Alignment alignment) {
  // The same status stays as it is; another replaces it once the event that led here is done.
  if (key == statusKey_) return;
  statusKey_ = key;
  auto* column = static_cast<QVBoxLayout*>(statusBox_->layout());
  // Deleting a layout item does not delete its widget, so the widget is hidden and released
  // separately.
  while (auto* item = column->takeAt(0)) {
    if (auto* old = item->widget()) {
      old->hide();
      old->deleteLater();
    }
    delete item;
  }
  if (make) column->addWidget(make(), 1, alignment);
  // A status fills the page below the header; the lists' trailing stretch gives way to it.
  const bool shown = bool(make);
  statusBox_->setVisible(shown);
  rows_->setStretchFactor(statusBox_, shown ? 1 : 0);
  rows_->setStretch(rows_->count() - 1, shown ? 0 : 1);
}

// Brings the cards in line with `shown`, reusing those whose entry is equal in full; an entry with
// any compared value changed gets a new card. `success` says that the entries are search hits,
// which changes what holding a card does.
void LibraryScreen::showEntries(const QList<PlaylistItemProperties>& shown, bool success) {
  // The cards of entries still shown stay; only new entries get cards.
  QList<LibItemCard*> old = std::exchange(cards_, {});
  while (auto* item = entries_->takeAt(0)) delete item;
  for (const auto& entry : shown) {
    const auto same = std::find_if(old.begin(), old.end(),
                                   [&](LibItemCard* c) { return c->entry() == entry; });
    LibItemCard* card = nullptr;
    if (same != old.end()) {
      card = *same;
      // A reused card leaves the pool, so two equal entries get a card each, and what remains at
      // the end is what has to go.
      old.erase(same);
    } else {
      // The callbacks keep a copy of the entry, since the list it came from may be replaced while
      // the card lives on.
      card = new LibItemCard(entry, [this, entry] { openEntry(entry); }, entriesBox_);
      attachOptions(card, [this, entry] { openOptions(entry); });
      enterOnFirstShow(card, int(cards_.size()));
    }
    // Holding a card starts reorder mode, except over search hits, where it opens the card's
    // options as a right click does.
    // After the press's own event: entering the mode rebuilds the list and its cards.
    card->setOnLongPress([this, entry, success] {
      // The timer is bound to the page, so nothing runs if the page is gone by then. Kept cards
      // get this callback anew too, because `success` can change between two rebuilds.
      QTimer::singleShot(0, this, [this, entry, success] {
        success ? openOptions(entry) : enterReorder();
      });
    });
    // Kept in the shown order among the box's children and in the Tab chain.
    card->raise();
    if (!cards_.isEmpty()) QWidget::setTabOrder(cards_.back(), card);
    cards_ << card;
    entries_->addWidget(card);
  }
  // Gone once the event that led here is done: a long press ends inside one of them.
  for (auto* card : old) {
    card->hide();
    card->deleteLater();
  }
}

void LibraryScreen::settleList() {
  // The scroll area sizes its content on its next layout pass; sized now, no frame shows the
  // rows laid out for the list's old length.
  const QSize viewport = scroll_->viewport()->size();
  // At least as high as the viewport, so that the trailing stretch or a status has room to fill
  // when the rows are few.
  host_->resize(viewport.width(), std::max(viewport.height(), host_->sizeHint().height()));
  rows_->activate();
}

// Brings the whole page in line with the two states and the mode flags. It first sets the header
// and the search parts, then picks a status, and only then the lists, because these depend on
// whether a status is shown. It may run at any time and as often as needed; without a library
// cubit it leaves the page as it was.
void LibraryScreen::rebuild() {
  if (!library_) return;
  const auto& texts = textsOf(this);
  const auto& state = library_->state();
  const auto& search = search_->state();
  // While loading or failed the page is only the spinner or the board; the header comes with
  // the loaded library, the search bar only once the library has entries.
  const bool loaded = !state.isLoading() && !state.isError();
  const bool listed = loaded && !state.playlists.isEmpty();
  const bool searching = search.kind == LibrarySearchState::Kind::loading;
  const bool success = search.kind == LibrarySearchState::Kind::success;
  top_->setVisible(loaded);
  searchBar_->setVisible(listed && searchOpen_);
  placeHeader();
  headerSpace_->setFixedHeight(loaded ? headerGroupHeight() : 0);
  searchSpinner_->setVisible(listed && searching);
  // While a search runs the last results stay, so rows do not come and go between keystrokes.
  if (listed && searching) {
    settleList();
    return;
  }
  signBoard_.clear();
  // The message doubles as the status key, so the same board is not made twice.
  auto board = [&](const QString& message, Glyph icon) {
    signBoard_ = message;
    showStatus(message, [this, message, icon] { return new SignBoardWidget(message, icon, host_); });
  };
  // The first case that holds wins: loading, failed, an empty library, then a search without hits.
  // If none does, the status is cleared and the lists may show.
  if (state.isLoading()) {
    showStatus(
        QStringLiteral("loading"),
        [this] { return new ProgressSpinner(AppColors::accent, 32, 3, host_); }, Qt::AlignCenter);
  } else if (state.isError()) {
    board(LibraryItemsState::errorMessage, Glyph::warning);
  } else if (state.playlists.isEmpty()) {
    board(texts.libraryEmptyState(), Glyph::playlist);
  } else if (searchOpen_ && success && search.playlists.isEmpty() && search.songs.isEmpty()) {
    board(texts.emptyNoResults(), Glyph::search);
  } else {
    showStatus({}, {});
  }
  // Read after the choice above, since showStatus() has just set the key; an empty key means that
  // no board or spinner is in the way.
  const bool lists = listed && statusKey_.isEmpty();
  const bool reorder = lists && reordering_ && !success;
  // The reorder list is made again for every library state in reorder mode: a drop ends inside
  // it, so the old one goes once that event is done.
  if (reorderList_) {
    // The old list owns its cards, so cards_ is emptied along with it. Otherwise showEntries()
    // would take them for its own and release them as well.
    reorderList_->hide();
    reorderList_->deleteLater();
    reorderList_ = nullptr;
    cards_.clear();
  }
  // Set before updateTracks(), because the subtitles of the hits are looked up here. Without
  // results the list becomes empty and the view is hidden.
  shownHits_ = lists && success ? search.songs : QList<SongSearchResult>{};
  QList<bridge::Track> tracks;
  for (const auto& hit : shownHits_) tracks << hit.track;
  hits_->tracks().updateTracks(tracks);
  hits_->setVisible(!shownHits_.isEmpty());
  // In reorder mode this passes an empty list, which drops the ordinary cards; the reorder list
  // brings its own.
  showEntries(lists && !reorder ? (success ? search.playlists : state.playlists)
                                : QList<PlaylistItemProperties>{},
              success);
  entriesBox_->setVisible(lists && !reorder);
  reorderBox_->setVisible(reorder);
  auto* hint = static_cast<ReorderHint*>(hint_);
  if (!reorder) hint->setOpen(false);
  if (reorder) {
    const auto& shown = state.playlists;
    const bool anyPinned =
        std::any_of(shown.cbegin(), shown.cend(), [](const auto& e) { return e.isPinned; });
    hint->setOpen(true, anyPinned ? texts.libraryReorderHintPinned() : texts.libraryReorderHint());
    reorderList_ = new LibraryReorderList(
        shown,
        [this, shown](int from, int to) {
          // `shown` is captured as a copy, so the indices of the drop are judged by the very
          // entries this list was made from, even if the library has changed meanwhile.
          if (library_) {
            plugins::startDetached(
                library_->reorderLibrary(from, libraryDropTarget(shown, from, to)));
          }
        },
        reorderBox_);
    reorderBox_->layout()->addWidget(reorderList_);
    // Lets markPlaying() and shownTitles() work the same in both modes, though these cards belong
    // to the reorder list.
    cards_ = reorderList_->cards();
  }
  settleList();
  // New cards start without the playing mark, so it is set again after every full rebuild.
  markPlaying();
}

// Compares titles, which is what the queue's listener hands over. Other kinds of entry are never
// marked, and without a queue title no card is.
void LibraryScreen::markPlaying() {
  for (auto* card : cards_) {
    card->setPlaying(card->entry().type == PlaylistType::userPlaylist && !queueTitle_.isEmpty() &&
                     card->entry().title == queueTitle_);
  }
}

// Empty as soon as the hint starts to close, even though the text is still painted while it
// shrinks.
QString LibraryScreen::reorderHintText() const {
  const auto* hint = static_cast<const ReorderHint*>(hint_);
  return hint->isOpen() ? hint->text() : QString();
}

QStringList LibraryScreen::shownTitles() const {
  QStringList titles;
  for (auto* card : cards_) titles << card->entry().title;
  return titles;
}

QStringList LibraryScreen::songHitTitles() const {
  QStringList titles;
  for (const auto& hit : shownHits_) titles << hit.track.title();
  return titles;
}
QString LibraryScreen::signBoardMessage() const { return signBoard_; }

// A user playlist opens at once by its name. Other entries must first be resolved through the
// library, so their page opens later, or not at all if nothing comes back or no page opener is
// set.
void LibraryScreen::openEntry(const PlaylistItemProperties& entry) {
  if (entry.type == PlaylistType::userPlaylist) {
    if (push_) push_(QStringLiteral("PlaylistView"), {}, entry.name);
    return;
  }
  // Saved albums, artists and online playlists open on the browse pages of their plug-in.
  if (!library_ || !openItemPage_) return;
  // The coroutine takes its data as parameters and captures nothing. Parameters are kept in the
  // coroutine's frame, while captures would die with the temporary lambda at the first wait.
  plugins::startDetached([](QPointer<LibraryScreen> self, QPointer<LibraryItemsCubit> library,
                            QString name) -> QCoro::Task<> {
    auto resolving = library->resolveLibraryItem(name);
    const std::optional<Playlist> item = co_await resolving;
    if (!self || !item || !self->openItemPage_) co_return;
    auto open = [&](const QString& route, const QString& id, const QString& title,
                    QVariant summary) {
      // The plug-in is read out of the item's id. An id that yields none opens no page, as the
      // browse pages are told which plug-in to use.
      const auto pluginId = plugins::pluginIdOf(id);
      if (!pluginId || pluginId->isEmpty()) return;
      const QMap<QString, QString> query{{QStringLiteral("pluginId"), *pluginId},
                                         {QStringLiteral("id"), id},
                                         {QStringLiteral("title"), title}};
      self->openItemPage_(route, query, std::move(summary));
    };
    // Both the type and its matching content have to be there; an item with a type but no content
    // opens nothing.
    if (item->type() == PlaylistType::album && item->album()) {
      const auto& album = *item->album();
      open(QStringLiteral("AlbumView"), album.id(), album.title(), QVariant::fromValue(album));
    } else if (item->type() == PlaylistType::remotePlaylist && item->remotePlaylist()) {
      const auto& remote = *item->remotePlaylist();
      open(QStringLiteral("OnlPlaylistView"), remote.id(), remote.title(),
           QVariant::fromValue(remote));
    } else if (item->type() == PlaylistType::artist && item->artists() &&
               !item->artists()->isEmpty()) {
      // Of several artists the first is opened; the condition above has made sure that there is
      // one.
      const auto& artist = item->artists()->front();
      open(QStringLiteral("ArtistView"), artist.id(), artist.name(), QVariant::fromValue(artist));
    }
  }(this, library_, entry.name));
}

// Finds a playlist that holds the track, loads it and starts at the track's position. If no user
// playlist holds it, nothing plays.
void LibraryScreen::playSongHit(const SongSearchResult& hit) {
  if (!library_) return;
  plugins::startDetached([](QPointer<LibraryScreen> self, QPointer<LibraryItemsCubit> library,
                            SongSearchResult hit) -> QCoro::Task<> {
    // The hit's source names the library as a whole; the track plays inside a playlist that
    // holds it: one of the source's name when there is one, else the first in library order.
    auto finding = library->getPlaylistsContainingTrack(hit.track.id());
    const QSet<QString> holding = co_await finding;
    if (!self || !library) co_return;
    QString chosen;
    for (const auto& entry : library->state().playlists) {
      if (entry.type != PlaylistType::userPlaylist || !holding.contains(entry.name)) continue;
      // The name match ignores case and ends the search. For a hit with source "Mix" and holding
      // playlists "Car" and "mix" in that order, "Car" is kept at first and then replaced by
      // "mix"; without "mix", "Car" would stay.
      if (entry.name.compare(hit.source, Qt::CaseInsensitive) == 0) {
        chosen = entry.name;
        break;
      }
      if (chosen.isEmpty()) chosen = entry.name;
    }
    if (chosen.isEmpty()) co_return;
    auto loading = library->getPlaylistByName(chosen);
    const std::optional<Playlist> playlist = co_await loading;
    if (!self || !playlist) co_return;
    const auto& tracks = playlist->tracks();
    // Stays 0 if the track is no longer in the loaded playlist, which then starts from its
    // beginning.
    int index = 0;
    for (int i = 0; i < tracks.size(); ++i) {
      if (tracks[i].id() == hit.track.id()) {
        index = i;
        break;
      }
    }
    if (const auto& load = self->playback_.loadPlaylist) load(*playlist, true, index, false);
  }(this, library_, hit));
}

// Goes to the start page when no import is under way, and otherwise back to the running one.
void LibraryScreen::openImport() {
  if (!push_) return;
  const auto phase = import_ ? import_->state().phase : ImportPhase::idle;
  if (phase == ImportPhase::idle || phase == ImportPhase::done || phase == ImportPhase::error) {
    push_(QStringLiteral("ImportMediaFromPlatforms"), {}, {});
    return;
  }
  // import_ cannot be null here: without it the phase counts as idle, and that case has returned
  // above.
  push_(QStringLiteral("ImportProcess"),
        {{QStringLiteral("pluginId"), import_->state().pluginId.value_or(QString())}}, {});
}

void LibraryScreen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), AppColors::background);
}

}  // namespace corvane::app
