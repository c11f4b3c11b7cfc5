/*
 * Shows synced lyrics as a scrolling column and keeps the line that matches playback at a fixed
 * fraction of the visible height. The constructor builds one row per lyric line, so a row's index
 * is also its line's index throughout. Engine positions arrive in onPosition(), which looks up the
 * line and, if it changed, restyles the rows and schedules a scroll that runs once control is back
 * in the event loop. Scrolling by hand ends the following until the follow button, a tap on a line
 * or lyrics for another track bring it back. Offset and layout changes come in through
 * setInputs().
 */
#include "app/screens/player/fullscreen_synced_lyrics.h"

#include <QEasingCurve>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

#include "app/blocs/media_player/corvane_player_cubit.h"
#include "app/core/theme/app_theme.h"
#include "app/core/theme/motion.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/page_scaffold.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/services/corvane_music_player.h"
#include "app/services/player/player_engine.h"
#include "app/utils/lyrics_timing.h"

namespace corvane::app {

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr int kGapHeight = 28;
constexpr int kLinePadding = 12;
constexpr int kLineMargin = 4;
// Least space left and right of the text, in pixels; updatePadding() widens it on broad views.
constexpr int kMinSidePadding = 24;

// Lines already sung are dimmer than those to come, and the current one is fully opaque.
double placeOpacity(SyncedLyricLine::Place place) {
  switch (place) {
    case SyncedLyricLine::Place::current: return 1.0;
    case SyncedLyricLine::Place::before: return 0.4;
    case SyncedLyricLine::Place::after: return 0.55;
  }
  // Reached only by a value that no case above handles.
  return 0.55;
}

}  // namespace

SyncedLyricLine::SyncedLyricLine(const QString& text, QWidget* parent)
    : Clickable(parent), label_(new QLabel(this)), fade_(new QVariantAnimation(this)) {
  setObjectName(QStringLiteral("syncedLyricLine"));
  // The visible text sits in a child label, so the button itself needs the name for screen
  // readers.
  setAccessibleName(text);
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(label_);
  // The label fills the whole row; this lets mouse events pass to the button beneath it.
  label_->setAttribute(Qt::WA_TransparentForMouseEvents);
  label_->setWordWrap(true);
  // Rich text is what makes the line height possible, and it is why the lyric is escaped below: a
  // "<" in it would otherwise be read as markup.
  label_->setTextFormat(Qt::RichText);
  label_->setContentsMargins(kLinePadding, kLinePadding, kLinePadding, kLinePadding);
  // Line height 1.45 of the text size.
  label_->setText(QStringLiteral("<p style=\"line-height:145%\">") + text.toHtmlEscaped() +
                  QStringLiteral("</p>"));
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (onTap_) onTap_();
  });
  fade_->setDuration(160);
  connect(fade_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& v) { applyOpacity(v.toDouble()); });
  // setPlace() returns early for an unchanged place, so the first colour has to be set here.
  applyOpacity(placeOpacity(place_));
  setWide(false);
}

void SyncedLyricLine::setWide(bool wide) {
  QFont font(AppTheme::fontFamily);
  font.setPixelSize(wide ? PlayerViewsTheme::lyricLineWide : PlayerViewsTheme::lyricLine);
  font.setWeight(QFont::DemiBold);
  label_->setFont(font);
}

// Does nothing when the place is unchanged and no fade is running. During a fade the same place
// still goes through, so a call with animate off ends the fade at its target at once.
void SyncedLyricLine::setPlace(Place place, bool animate) {
  if (place == place_ && fade_->state() != QAbstractAnimation::Running) return;
  place_ = place;
  setAccessibleDescription(place == Place::current ? QStringLiteral("selected") : QString());
  const double target = placeOpacity(place);
  fade_->stop();
  if (!animate || !Motion::animationsEnabled()) {
    applyOpacity(target);
    return;
  }
  // Starting from the opacity on screen avoids a jump when a fade is interrupted: a line caught at
  // 0.8 on its way to 1.0 fades from 0.8 to 0.4 once it has been sung.
  fade_->setStartValue(opacity_);
  fade_->setEndValue(target);
  startAnimation(fade_);
}

void SyncedLyricLine::applyOpacity(double opacity) {
  opacity_ = opacity;
  QColor color = AppColors::onBackground;
  color.setAlphaF(float(opacity));
  // A style sheet, since the app's own would override a palette.
  label_->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                    .arg(color.name(QColor::HexArgb)));
}

// Paints only the hover background and the focus ring; the text is the child label's, drawn on
// top.
void SyncedLyricLine::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (isHovered()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(AppColors::onBackground, 0.05));
    painter.drawRoundedRect(QRectF(rect()), AppRadii::large, AppRadii::large);
  }
  paintFocusRing(painter, 12);
}

FullscreenSyncedLyrics::FullscreenSyncedLyrics(blocs::CorvanePlayerCubit& player,
                                               blocs::LyricsState lyrics, milliseconds offset,
                                               bool wide, bool followButtonAllowed,
                                               QWidget* parent)
    : QWidget(parent),
      player_(player),
      lyrics_(std::move(lyrics)),
      offset_(offset),
      wide_(wide),
      followAllowed_(followButtonAllowed) {
  setObjectName(QStringLiteral("fullscreenSyncedLyrics"));
  // Without parsed lyrics there are no lines, and the column holds nothing but its stretch.
  if (const auto& parsed = lyrics_.lyrics.parsedLyrics()) lines_ = parsed->lyrics();

  scroll_ = pageScrollArea(this);
  scroll_->setObjectName(QStringLiteral("syncedLyricsList"));
  // The bar is hidden, yet its value remains the scroll position that animations and jumps set.
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  content_ = new QWidget();
  column_ = new QVBoxLayout(content_);
  column_->setSpacing(0);
  for (int i = 0; i < lines_.size(); ++i) {
    // A blank line becomes a plain spacer that still takes its place in rows_, which keeps row and
    // line indices equal. line() returns null for it.
    if (lines_[i].text.trimmed().isEmpty()) {
      auto* gap = new QWidget(content_);
      gap->setFixedHeight(kGapHeight);
      rows_ << gap;
      column_->addWidget(gap);
      continue;
    }
    auto* line = new SyncedLyricLine(lines_[i].text, content_);
    line->setWide(wide_);
    line->setOnTap([this, i] { seekTo(i); });
    // 4 px above and below the tappable area.
    auto* holder = new QWidget(content_);
    auto* box = new QVBoxLayout(holder);
    box->setContentsMargins(0, kLineMargin, 0, kLineMargin);
    // Adding the line to this layout makes it a child of the holder, which is where line() looks
    // for it.
    box->addWidget(line);
    rows_ << holder;
    column_->addWidget(holder);
  }
  column_->addStretch(1);
  setPageContent(scroll_, content_);
  // The padding follows the list's visible height, known once the viewport has its size.
  scroll_->viewport()->installEventFilter(this);

  scrollAnimation_ = new QVariantAnimation(this);
  scrollAnimation_->setDuration(280);
  scrollAnimation_->setEasingCurve(QEasingCurve::OutCubic);
  connect(scrollAnimation_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& v) { scroll_->verticalScrollBar()->setValue(v.toInt()); });
  // Only the user's own scrolling (wheel, keys, the bar) triggers slider actions.
  connect(scroll_->verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this](int) {
    if (!following_) return;
    following_ = false;
    // A scroll still running would keep pulling the list away from where the user moves it.
    scrollAnimation_->stop();
    placeFollowButton();
  });

  follow_ = new IconButton(Glyph::follow, textsOf(this).lyricsFollowPlayback(), [this] { resume(); },
                           this, 44);
  follow_->setObjectName(QStringLiteral("lyricsFollowButton"));
  follow_->hide();

  auto& engine = player_.musicPlayer().engine();
  // The offset is added to the position: at 10 s with +50 ms, the lines are looked up at 10.05 s.
  currentIndex_ =
      int(lyricIndexAt(lines_, microseconds(engine.position()) + microseconds(offset_)));
  restyle(false);
  // The first value comes at once, before the list is shown, and changes nothing.
  positionSub_ =
      engine.positionStream().listen([this](const player::Duration& p) { onPosition(p); });
}

// The listener captures this, so it must not outlive the widget.
FullscreenSyncedLyrics::~FullscreenSyncedLyrics() { positionSub_.cancel(); }

void FullscreenSyncedLyrics::setInputs(blocs::LyricsState lyrics, milliseconds offset, bool wide,
                                       bool followButtonAllowed) {
  // Has to be worked out before lyrics_ is overwritten below.
  const bool otherText = lyrics.track.id() != lyrics_.track.id() ||
                         lyrics.lyrics.lyricsSynced() != lyrics_.lyrics.lyricsSynced();
  lyrics_ = std::move(lyrics);
  offset_ = offset;
  followAllowed_ = followButtonAllowed;
  if (wide != wide_) {
    wide_ = wide;
    for (int i = 0; i < lineCount(); ++i)
      if (auto* l = line(i)) l->setWide(wide_);
  }
  // Other lyrics start out following again, while a mere change of offset or width leaves the
  // user's scroll position free.
  if (otherText) following_ = true;
  placeFollowButton();
  // A new offset takes effect at once.
  onPosition(player_.musicPlayer().engine().position());
}

SyncedLyricLine* FullscreenSyncedLyrics::line(int index) const {
  if (index < 0 || index >= rows_.size()) return nullptr;
  return rows_[index]->findChild<SyncedLyricLine*>();
}

// Skips hidden views, which showEvent() brings up to date, and positions that stay within the same
// line, so frequent updates cost only a lookup.
void FullscreenSyncedLyrics::onPosition(microseconds position) {
  if (!isVisible()) return;
  const int index = int(lyricIndexAt(lines_, position + microseconds(offset_)));
  if (index == currentIndex_) return;
  currentIndex_ = index;
  restyle(true);
  scheduleScroll(false);
}

void FullscreenSyncedLyrics::restyle(bool animate) {
  for (int i = 0; i < lineCount(); ++i) {
    auto* l = line(i);
    if (!l) continue;
    // With currentIndex_ at 2, rows 0 and 1 are before and row 3 onwards is after. An index below
    // 0 makes every line after, and no line is highlighted while the current row is a spacer.
    const auto place = i == currentIndex_ ? SyncedLyricLine::Place::current
                       : i < currentIndex_ ? SyncedLyricLine::Place::before
                                           : SyncedLyricLine::Place::after;
    l->setPlace(place, animate);
  }
}

// Merges requests made before the timer fires into one scroll. A jump wins over an animated
// scroll, whichever was asked for first.
void FullscreenSyncedLyrics::scheduleScroll(bool jump) {
  jumpPending_ = jumpPending_ || jump;
  if (scrollPending_) return;
  scrollPending_ = true;
  QPointer<FullscreenSyncedLyrics> self(this);
  // After the layout of this frame has settled.
  QTimer::singleShot(0, this, [this] {
    // Both flags are cleared before scrolling, so a request made during scrollNow() schedules a
    // new pass.
    scrollPending_ = false;
    const bool jumpNow = jumpPending_;
    jumpPending_ = false;
    scrollNow(jumpNow);
  });
}

// Scroll value that puts the row's top at the anchor fraction of the viewport, kept within the
// bar's range. If the anchor were 0.25, a row at y 1000 in a 600 px viewport would give 1000 - 150
// = 850.
int FullscreenSyncedLyrics::targetValue(int index) const {
  if (rows_.isEmpty()) return 0;
  const int target = std::clamp(index, 0, int(rows_.size()) - 1);
  const int viewport = scroll_->viewport()->height();
  return std::clamp(rows_[target]->y() - int(anchor * viewport), 0,
                    scroll_->verticalScrollBar()->maximum());
}

void FullscreenSyncedLyrics::scrollNow(bool jump) {
  if (!following_ || !isVisible()) return;
  // Row positions may be stale after a change of font or padding, and targetValue() reads them.
  content_->layout()->activate();
  const int target = targetValue(std::max(currentIndex_, 0));
  QScrollBar* bar = scroll_->verticalScrollBar();
  // Also needed before a jump, since a running animation would overwrite the new value on its next
  // step.
  scrollAnimation_->stop();
  if (jump || !Motion::animationsEnabled()) {
    bar->setValue(target);
    return;
  }
  scrollAnimation_->setStartValue(bar->value());
  scrollAnimation_->setEndValue(target);
  startAnimation(scrollAnimation_);
}

bool FullscreenSyncedLyrics::scrolling() const {
  return scrollPending_ || scrollAnimation_->state() == QAbstractAnimation::Running;
}

// Top of the row as a fraction of the visible height: 300 px down a 600 px viewport is 0.5. An
// index out of range or a viewport without height gives -1.
double FullscreenSyncedLyrics::lineTopFraction(int index) const {
  if (index < 0 || index >= rows_.size()) return -1;
  const int viewport = scroll_->viewport()->height();
  if (viewport <= 0) return -1;
  const int top = rows_[index]->y() - scroll_->verticalScrollBar()->value();
  return double(top) / viewport;
}

void FullscreenSyncedLyrics::resume() {
  following_ = true;
  placeFollowButton();
  scheduleScroll(false);
}

void FullscreenSyncedLyrics::seekTo(int index) {
  auto& music = player_.musicPlayer();
  const auto& item = music.mediaItem.value();
  // An unknown duration is passed on as zero.
  const microseconds duration =
      item && item->duration ? *item->duration : microseconds(0);
  const microseconds target =
      lyricSeekPosition(lines_[index].start, microseconds(offset_), duration);
  // Tapping a line also returns to following, even if the user had scrolled away.
  resume();
  QPointer<FullscreenSyncedLyrics> self(this);
  // The coroutine gets its data as parameters, which are kept in its frame; captures would be gone
  // with the lambda while the seek is still awaited.
  auto seeking = [](QPointer<FullscreenSyncedLyrics> self, player::CorvaneMusicPlayer& music,
                    microseconds target) -> QCoro::Task<> {
    auto seek = music.seek(target);
    co_await seek;
    // The view may have been destroyed during the seek. If not, the tapped position is applied
    // without waiting for the stream.
    if (self) self->onPosition(target);
  };
  auto running = seeking(self, music, target);
}

// Splits the width beyond maxTextWidth between both sides: 200 px extra gives 100 each, while 40
// px extra gives 20, raised to 24. The top padding lets the first row rest at the anchor with the
// list scrolled to 0, and the bottom one leaves room to scroll the last rows up.
void FullscreenSyncedLyrics::updatePadding() {
  const int height = scroll_->viewport()->height();
  const int side = std::max(kMinSidePadding, (width() - maxTextWidth) / 2);
  column_->setContentsMargins(side, int(anchor * height), side, int(0.6 * height));
}

// The button is in no layout, so its place in the bottom right corner is recomputed here on each
// resize, and it is raised above the list.
void FullscreenSyncedLyrics::placeFollowButton() {
  const bool show = !following_ && followAllowed_;
  follow_->setVisible(show);
  if (!show) return;
  const QSize hint = follow_->sizeHint();
  follow_->setGeometry(width() - 24 - hint.width(), height() - 16 - hint.height(), hint.width(),
                       hint.height());
  follow_->raise();
}

bool FullscreenSyncedLyrics::eventFilter(QObject* watched, QEvent* event) {
  if (watched == scroll_->viewport() && event->type() == QEvent::Resize) {
    updatePadding();
    scheduleScroll(true);
  }
  return QWidget::eventFilter(watched, event);
}

void FullscreenSyncedLyrics::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Comes before updatePadding(), which reads the viewport's height.
  scroll_->setGeometry(rect());
  updatePadding();
  placeFollowButton();
  // A new size jumps to the current line.
  if (!lastSize_ || *lastSize_ != size()) {
    lastSize_ = size();
    scheduleScroll(true);
  }
}

void FullscreenSyncedLyrics::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // While hidden the position was not followed.
  onPosition(player_.musicPlayer().engine().position());
  // onPosition() may just have asked for an animated scroll; the jump merges with it, so the list
  // appears at the current line instead of gliding there.
  scheduleScroll(true);
}

}  // namespace corvane::app
