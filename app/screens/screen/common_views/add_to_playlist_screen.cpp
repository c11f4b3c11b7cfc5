/*
 * Shows the selected track, the playlists that already hold it and a searchable list of user
 * playlists whose rows add or remove it. Two sets of playlist titles drive the display:
 * containing_ for membership and pending_ for changes still running; refreshMarks and
 * refreshAvatars turn them into row marks and circles. A change of track rebuilds the whole
 * column, while a change of the library replaces the list and updates the circles. Each show
 * schedules a fresh read of the memberships. A tap changes the sets first and then awaits the
 * library, so every use of the page after an await checks that it still exists.
 */
#include "app/screens/screen/common_views/add_to_playlist_screen.h"
#include "app/core/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

#include "app/screens/widgets/clickable.h"
#include "app/blocs/add_to_playlist/add_to_playlist_cubit.h"
#include "app/core/log/named_log.h"
#include "app/core/theme/motion.h"
#include "app/plugins/utils/async_utils.h"
#include "app/screens/widgets/create_playlist_dialog.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/rounded_image.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/screens/widgets/sign_board_widget.h"
#include "app/utils/image_assets.h"

namespace corvane::app {

namespace {

const char* const kLog = "AddToPlaylistScreen";

const QColor kBackground = AppColors::background;
const QColor kAccent = AppColors::accent;
const QColor kBlue = AppColors::secondAccent;
const QColor kText = AppColors::lightText;
const QColor kMuted = AppColors::mutedText;
constexpr int kMaxWidth = 640;

// A label that cuts its one line with an ellipsis at its width.
class ElidedLabel : public QWidget {
 public:
  ElidedLabel(QString text, QFont font, QColor color, QWidget* parent)
      : QWidget(parent), text_(std::move(text)), font_(std::move(font)), color_(color) {
    // The ignored width policy keeps a long title from widening its row; the layout decides the
    // width and the text is cut to it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFixedHeight(QFontMetrics(font_).height());
    setAccessibleName(text_);
  }
  const QString& text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(font_);
    p.setPen(color_);
    // The text is cut anew at each paint, so it follows a resize, while text_ and the accessible
    // name keep the full string.
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(font_).elidedText(text_, Qt::ElideRight, width()));
  }

 private:
  QString text_;
  QFont font_;
  QColor color_;
};

// Two artists named A and B give "A, B"; a track without artists gives an empty string.
QString artistNames(const bridge::Track& track) {
  QStringList names;
  for (const auto& artist : track.artists().get()) names << artist.name();
  return names.join(QStringLiteral(", "));
}

}  // namespace

// The mark at the end of a playlist row: spinner, tick or plus, switching with a scale.
class ToggleMark : public QWidget {
 public:
  enum class Kind { plus, tick, spinner };
  explicit ToggleMark(QWidget* parent) : QWidget(parent) {
    setFixedSize(32, 32);
    scale_ = new QVariantAnimation(this);
    scale_->setDuration(200);
    // Every switch of kind plays this growth from 0.6 to full size. Until the first switch
    // scaleValue_ is 1.0, so a new mark is drawn at full size.
    scale_->setStartValue(0.6);
    scale_->setEndValue(1.0);
    connect(scale_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
      scaleValue_ = v.toReal();
      update();
    });
    spin_ = new QTimer(this);
    spin_->setInterval(16);
    connect(spin_, &QTimer::timeout, this, [this] {
      // 8 degrees every 16 ms makes a full turn in 45 ticks, about 0.7 seconds. The modulo keeps
      // the angle within 0 to 359.
      angle_ = (angle_ + 8) % 360;
      update();
    });
  }
  Kind kind() const { return kind_; }
  void setKind(Kind kind) {
    // refreshMarks sets the kind of all tiles after any change; this check keeps the unchanged
    // ones from replaying their animation.
    if (kind == kind_) return;
    kind_ = kind;
    // The spinner's turning is a busy sign, which runs with motion off too.
    kind_ == Kind::spinner ? spin_->start() : spin_->stop();
    // Stopping first lets a switch that comes during a running animation start over from the small
    // size.
    scale_->stop();
    startAnimation(scale_);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Moving the origin to the middle of the 32 px square and back makes the scale work around the
    // centre instead of the top left corner.
    p.translate(16, 16);
    p.scale(scaleValue_, scaleValue_);
    p.translate(-16, -16);
    switch (kind_) {
      case Kind::spinner: {
        QPen pen(kBlue, 2.2, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise. The negated start
        // angle therefore turns the three-quarter arc clockwise.
        p.drawArc(QRectF(8, 8, 16, 16), -angle_ * 16, 270 * 16);
        break;
      }
      case Kind::tick:
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(kBlue.red(), kBlue.green(), kBlue.blue(), 40));
        p.drawRoundedRect(QRectF(2, 2, 28, 28), 8, 8);
        paintGlyph(p, Glyph::check, QRectF(6, 6, 20, 20), kBlue);
        break;
      case Kind::plus:
        paintGlyph(p, Glyph::plus, QRectF(6, 6, 20, 20), kMuted);
        break;
    }
  }

 private:
  Kind kind_ = Kind::plus;
  QVariantAnimation* scale_;
  QTimer* spin_;
  qreal scaleValue_ = 1.0;
  int angle_ = 0;
};

// One user playlist with its membership mark.
class PlaylistToggleTile : public Clickable {
 public:
  // The tile holds no membership itself. It starts with a plus and relies on refreshMarks to set
  // its mark and its pending flag.
  PlaylistToggleTile(const PlaylistItemProperties& entry, std::function<void()> onTap,
                     QWidget* parent)
      : Clickable(parent), entry_(entry), onTap_(std::move(onTap)) {
    setObjectName(entry.title);
    setAccessibleName(entry.title);
    connect(this, &QAbstractButton::clicked, this, [this] { tap(); });
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 6, 16, 6);
    row->setSpacing(12);
    row->addWidget(new RoundedImage(entry.coverUrl.value_or(QString()), QSize(50, 50), 8, this));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addStretch(1);
    texts->addWidget(
        new ElidedLabel(entry.title, pixelFont(AppTextSizes::body, QFont::Bold), kText, this));
    // A playlist without a subtitle shows the word "Playlist", so its row keeps two lines of text.
    texts->addWidget(new ElidedLabel(entry.subtitle.value_or(QStringLiteral("Playlist")),
                                     pixelFont(AppTextSizes::small), kMuted, this));
    texts->addStretch(1);
    row->addLayout(texts, 1);
    mark_ = new ToggleMark(this);
    row->addWidget(mark_);
  }
  const PlaylistItemProperties& entry() const { return entry_; }
  ToggleMark* mark() const { return mark_; }
  void setPending(bool pending) { pending_ = pending; }
  // While a change of this playlist is running a tap does nothing; toggleSongInPlaylist makes the
  // same check against pending_.
  void tap() {
    if (!pending_ && onTap_) onTap_();
  }

 protected:
  void paintContent(QPainter& p) override {
    if (isHovered()) p.fillRect(rect(), withAlpha(AppColors::onBackground, 0.04));
  }

 private:
  PlaylistItemProperties entry_;
  std::function<void()> onTap_;
  ToggleMark* mark_;
  bool pending_ = false;
};

namespace {

// Row 0 of the list: create a new playlist.
class CreatePlaylistTile : public Clickable {
 public:
  CreatePlaylistTile(QString text, std::function<void()> onTap, QWidget* parent)
      : Clickable(parent), text_(std::move(text)), onTap_(std::move(onTap)) {
    // 62 is the 50 px box plus 6 px above and below, matching the cover and margins of a playlist
    // row.
    setFixedHeight(62);
    setAccessibleName(text_);
    connect(this, &QAbstractButton::clicked, this, [this] {
      if (onTap_) onTap_();
    });
  }

 protected:
  void paintContent(QPainter& p) override {
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(16, 6, 50, 50);
    p.setPen(QPen(kAccent, 1.2));
    p.setBrush(QColor(kAccent.red(), kAccent.green(), kAccent.blue(), 30));
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    paintGlyph(p, Glyph::plus, box.adjusted(13, 13, -13, -13), kAccent);
    p.setFont(pixelFont(AppTextSizes::body, QFont::Bold));
    p.setPen(kAccent);
    // The text starts at 78 = 16 margin + 50 box + 12 gap, in line with the titles of the rows
    // below. Taking 94 off the width leaves 16 px free at the right.
    p.drawText(QRectF(78, 0, width() - 94, height()), Qt::AlignVCenter | Qt::AlignLeft, text_);
  }

 private:
  QString text_;
  std::function<void()> onTap_;
};

}  // namespace

// Places circles 40 px wide, each 20 px right of the one before, inside margins of 16 px. For
// width 172 and 10 entries, (172 - 72) / 20 + 1 = 6 circles fit: 5 show entries, the sixth stands
// for the other 5, and the row of 140 px starts at 16.
AvatarStackLayout AvatarStackLayout::compute(qreal width, int count) {
  AvatarStackLayout layout;
  if (count <= 0) return layout;
  // The lower bound of 1 covers widths too small for a single circle, such as 0 before layout. The
  // return above guarantees count is at least 1, which std::clamp needs for its bounds to be in
  // order.
  const int fit = std::clamp(int(std::floor((width - 32 - 40) / 20 + 1)), 1, count);
  layout.fit = fit;
  if (fit < count) {
    // The last slot is given up to the overflow circle, so the entry that would have stood there
    // counts as hidden too.
    layout.shownEntries = fit - 1;
    layout.hidden = count - (fit - 1);
  } else {
    layout.shownEntries = count;
  }
  const int slots = layout.hidden > 0 ? fit : count;
  const qreal rowWidth = (slots - 1) * 20 + 40;
  layout.start = (width - rowWidth) / 2;
  return layout;
}

// The overlapping circles of the playlists that already hold the track.
class AvatarStack : public QWidget {
 public:
  explicit AvatarStack(QWidget* parent) : QWidget(parent) {
    // Without entries the stack takes no room; the height animation opens it when the first entry
    // arrives.
    setFixedHeight(0);
    height_ = new QVariantAnimation(this);
    height_->setDuration(350);
    height_->setEasingCurve(QEasingCurve::OutCubic);
    connect(height_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setFixedHeight(v.toInt()); });
  }

  const QList<PlaylistItemProperties>& entries() const { return entries_; }

  // Equal lists return early, so refreshAvatars can be called after any change without rebuilding
  // the circles or restarting the animation.
  void setEntries(QList<PlaylistItemProperties> entries) {
    if (entries == entries_) return;
    entries_ = std::move(entries);
    const int target = entries_.isEmpty() ? 0 : 60 + 32;
    height_->stop();
    // Starting from the present height lets a change during a running animation go on from there
    // without a jump.
    height_->setStartValue(height());
    height_->setEndValue(target);
    startAnimation(height_);
    rebuild();
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    // The height animation resizes this widget at every step. Comparing the width alone keeps
    // those steps from rebuilding all circles.
    if (width() != builtFor_) rebuild();
  }

 private:
  void rebuild() {
    // Direct children are enough, since each deletes its own children; listing nested ones too
    // would delete them twice. The animation is a child as well but no widget, so it survives.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    builtFor_ = width();
    const auto layout = AvatarStackLayout::compute(width(), int(entries_.size()));
    if (layout.fit == 0) return;
    QList<QWidget*> paintOrder;
    if (layout.hidden > 0) {
      auto* overflow = new QLabel(QStringLiteral(" %1+").arg(layout.hidden), this);
      overflow->setAlignment(Qt::AlignCenter);
      overflow->setFont(pixelFont(AppTextSizes::caption, QFont::Bold));
      overflow->setStyleSheet(
          QStringLiteral("QLabel { background: %1; color: %2; border-radius: 20px; }")
              .arg(cssColor(AppColors::secondAccent, 0.15), cssColor(AppColors::secondAccent)));
      overflow->setGeometry(int(layout.start + 20 * (layout.fit - 1) + 8), 16 + 10, 40, 40);
      QStringList hiddenTitles;
      // Entries from shownEntries onwards have no circle, so their titles go into the tooltip.
      // With 5 of 10 shown, these are indices 5 to 9.
      for (int i = layout.shownEntries; i < entries_.size(); ++i) hiddenTitles << entries_[i].title;
      overflow->setToolTip(hiddenTitles.join(QStringLiteral(", ")));
      overflow->setObjectName(QStringLiteral("overflow"));
      paintOrder << overflow;
    }
    // Going backwards puts entry 0 at the end of paintOrder, after the overflow circle and all
    // other entries.
    for (int k = layout.shownEntries - 1; k >= 0; --k) {
      auto* circle =
          new RoundedImage(entries_[k].coverUrl.value_or(QString()), QSize(40, 40), 20, this);
      circle->setBorder(kBackground, 2);
      circle->setToolTip(entries_[k].title);
      circle->setObjectName(entries_[k].title);
      circle->move(int(layout.start + 20 * k), 16 + 10);
      paintOrder << circle;
    }
    // Later widgets lie on top: the first entry ends up uppermost.
    for (auto* w : paintOrder) {
      w->raise();
      // A child added to a parent that is already visible stays hidden until it is shown.
      w->show();
    }
  }

  QList<PlaylistItemProperties> entries_;
  QVariantAnimation* height_;
  int builtFor_ = -1;
};

// The top bar is built once here and stays. All that depends on the track lives in column_, which
// rebuildBody fills and empties.
AddToPlaylistScreen::AddToPlaylistScreen(AddToPlaylistCubit& track, LibraryItemsCubit& library,
                                         QWidget* parent)
    : QWidget(parent), trackCubit_(&track), library_(&library) {
  setAutoFillBackground(false);
  const auto& texts = textsOf(this);
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);

  auto* topBar = new QWidget(this);
  topBar->setFixedHeight(56);
  auto* bar = new QHBoxLayout(topBar);
  bar->setContentsMargins(8, 0, 8, 0);
  bar->addWidget(new IconButton(Glyph::back, QString(), [this] {
    if (onBack_) onBack_();
  }, topBar));
  auto* title = new QLabel(texts.menuAddToPlaylist(), topBar);
  title->setAlignment(Qt::AlignCenter);
  title->setFont(pixelFont(AppTextSizes::heading, QFont::Bold));
  title->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(AppColors::lightText)));
  bar->addWidget(title, 1);
  bar->addWidget(new IconButton(Glyph::plus, texts.playlistCreateNew(),
                                [this] { openCreateDialog(); }, topBar));
  page->addWidget(topBar);

  auto* center = new QHBoxLayout;
  center->setContentsMargins(0, 0, 0, 0);
  column_ = new QWidget(this);
  // On a wide window the column stops growing at this width, and the empty stretches on both sides
  // keep it centred.
  column_->setMaximumWidth(kMaxWidth);
  center->addStretch(0);
  center->addWidget(column_, 1);
  center->addStretch(0);
  page->addLayout(center, 1);
  auto* columnLayout = new QVBoxLayout(column_);
  columnLayout->setContentsMargins(0, 0, 0, 0);
  columnLayout->setSpacing(0);

  connect(&track, &StateHolderBase::stateChanged, this, [this] { rebuildBody(); });
  // A library change leaves the song card and the search field in place, so typing goes on
  // undisturbed while playlists load or change.
  connect(&library, &StateHolderBase::stateChanged, this, [this] {
    rebuildList();
    refreshAvatars();
  });
  rebuildBody();
}

void AddToPlaylistScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // When the app shows the page again, it may be for another track, so the old sets are dropped
  // before the new read. Spontaneous shows come from the window system, such as restoring a
  // minimised window, and keep them.
  if (shownBefore_ && !event->spontaneous()) {
    containing_.clear();
    pending_.clear();
  }
  shownBefore_ = true;
  // After the first frame, as the page's own first work.
  QTimer::singleShot(0, this, [this] { plugins::startDetached(loadSongPlaylists()); });
}

// Keeps user playlists whose title is not reserved and contains the query, ignoring case; an empty
// query keeps them all. The query "ro" finds "Rock" and "Euro" and returns Euro first. Titles that
// differ just in case keep their library order through the stable sort.
QList<PlaylistItemProperties> AddToPlaylistScreen::filterPlaylists(
    const QList<PlaylistItemProperties>& all, const QString& query) {
  QList<PlaylistItemProperties> out;
  const QString needle = query.toLower();
  for (const auto& entry : all) {
    if (entry.type != PlaylistType::userPlaylist || reservedNames.contains(entry.title)) continue;
    if (!needle.isEmpty() && !entry.title.toLower().contains(needle)) continue;
    out.append(entry);
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return a.title.toLower() < b.title.toLower();
  });
  return out;
}

// Tears the column down and builds it for the present track. query_ lives in the page, so the
// search text survives the rebuild.
void AddToPlaylistScreen::rebuildBody() {
  auto* columnLayout = static_cast<QVBoxLayout*>(column_->layout());
  while (auto* item = columnLayout->takeAt(0)) {
    // takeAt hands over the layout item, which must be deleted here, but not its widget.
    // deleteLater removes that once control is back in the event loop, so a handler of the widget
    // can still finish.
    if (auto* w = item->widget()) w->deleteLater();
    delete item;
  }
  // Other methods test these pointers to learn what is on screen, so none may go on pointing to a
  // widget about to be deleted.
  songCard_ = nullptr;
  tiles_.clear();
  searchBar_ = clear_ = listHost_ = createRow_ = signBoard_ = noTrack_ = nullptr;
  search_ = nullptr;
  scroll_ = nullptr;
  listLayout_ = nullptr;
  avatars_ = nullptr;

  const auto& texts = textsOf(this);
  const auto& track = trackCubit_->state().track;
  if (isTrackNull(track)) {
    noTrack_ = new SignBoardWidget(texts.addToPlaylistNoSongSelected(), Glyph::musicNote, column_);
    columnLayout->addWidget(noTrack_, 1);
    // With scroll_ and avatars_ left null, later calls of rebuildList and refreshAvatars build
    // nothing until a track is set.
    return;
  }

  songCard_ = new QWidget(column_);
  auto* card = new QHBoxLayout(songCard_);
  card->setContentsMargins(16, 12, 16, 12);
  card->setSpacing(12);
  // The low resolution picture is enough for a 48 px cover; the normal address is used when there
  // is none.
  const QString art = track.thumbnail().urlLow().value_or(track.thumbnail().url());
  card->addWidget(new RoundedImage(art, QSize(48, 48), 8, songCard_));
  auto* lines = new QVBoxLayout;
  lines->setSpacing(2);
  lines->addWidget(
      new ElidedLabel(track.title(), pixelFont(AppTextSizes::body, QFont::Bold), kText, songCard_));
  lines->addWidget(
      new ElidedLabel(artistNames(track), pixelFont(AppTextSizes::small), kMuted, songCard_));
  card->addLayout(lines, 1);
  columnLayout->addWidget(songCard_);

  avatars_ = new AvatarStack(column_);
  columnLayout->addWidget(avatars_);

  searchBar_ = new QWidget(column_);
  auto* searchRow = new QHBoxLayout(searchBar_);
  searchRow->setContentsMargins(16, 8, 16, 8);
  auto* field = new QWidget(searchBar_);
  field->setObjectName(QStringLiteral("searchField"));
  field->setStyleSheet(QStringLiteral("#searchField { background: %1; border-radius: 12px; }")
                           .arg(cssColor(AppColors::onBackground, 0.05)));
  auto* fieldRow = new QHBoxLayout(field);
  fieldRow->setContentsMargins(8, 2, 4, 2);
  fieldRow->addWidget(new IconButton(Glyph::search, QString(), {}, field, 32, kMuted));
  search_ = new QLineEdit(field);
  search_->setFrame(false);
  search_->setPlaceholderText(texts.searchHintPlaylists());
  search_->setFont(pixelFont(AppTextSizes::body));
  search_->setStyleSheet(
      QStringLiteral("background: transparent; color: %1;").arg(cssColor(AppColors::lightText)));
  // The text is set before textChanged is connected, so restoring the query does not count as
  // typing.
  search_->setText(query_);
  fieldRow->addWidget(search_, 1);
  // Clearing the field fires textChanged, so onSearchChanged hides this button and brings back the
  // full list.
  auto* clear = new IconButton(Glyph::close, QString(), [this] { search_->clear(); }, field, 32,
                               kMuted);
  clear_ = clear;
  clear_->setVisible(!query_.isEmpty());
  fieldRow->addWidget(clear_);
  searchRow->addWidget(field);
  columnLayout->addWidget(searchBar_);
  connect(search_, &QLineEdit::textChanged, this, &AddToPlaylistScreen::onSearchChanged);

  scroll_ = new QScrollArea(column_);
  scroll_->setFrameShape(QFrame::NoFrame);
  // The list host is stretched to the height of the viewport, which lets the spinner and the sign
  // board sit in its middle.
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  columnLayout->addWidget(scroll_, 1);
  // Needs scroll_, without which it returns before building rows, so it must come after the scroll
  // area is made.
  rebuildList();
  refreshAvatars();
}

// Outer spaces are trimmed before comparing, so going from "rock" to "rock " leaves the list and
// its scroll position alone.
void AddToPlaylistScreen::onSearchChanged() {
  const QString next = search_->text().trimmed();
  if (clear_) clear_->setVisible(!next.isEmpty());
  if (next == query_) return;
  query_ = next;
  rebuildList();
}

void AddToPlaylistScreen::rebuildList() {
  // The tiles belong to the old host, which setWidget deletes below, so the pointers to them are
  // dropped first.
  tiles_.clear();
  if (!scroll_) return;
  createRow_ = signBoard_ = nullptr;
  const auto& texts = textsOf(this);
  // The host starts without a parent; setWidget hands it to the scroll area, which deletes the one
  // it held before.
  auto* host = new QWidget;
  host->setStyleSheet(QStringLiteral("background: transparent;"));
  auto* rows = new QVBoxLayout(host);
  rows->setContentsMargins(0, 0, 0, 100);
  rows->setSpacing(0);
  const auto& library = library_->state();
  if (library.isLoading()) {
    auto* spinner = new ToggleMark(host);
    spinner->setKind(ToggleMark::Kind::spinner);
    rows->addStretch(1);
    rows->addWidget(spinner, 0, Qt::AlignCenter);
    rows->addStretch(1);
  } else {
    const auto shown = filterPlaylists(library.playlists, query_);
    // The create row appears together with at least one playlist. An empty result shows a sign
    // board instead, worded for a failed search or for a library without user playlists; the plus
    // in the top bar still opens the dialog.
    if (shown.isEmpty()) {
      const bool searching = !query_.isEmpty();
      signBoard_ = new SignBoardWidget(
          searching ? texts.playlistNoMatchSearch() : texts.playlistCreateFirstOne(),
          searching ? Glyph::search : Glyph::playlist, host);
      rows->addWidget(signBoard_, 1);
    } else {
      createRow_ = new CreatePlaylistTile(texts.playlistCreateNew(),
                                          [this] { openCreateDialog(); }, host);
      rows->addWidget(createRow_);
      for (const auto& entry : shown) {
        // The lambda keeps its own copy of the entry, since the loop variable refers to a list
        // that is gone when the tile is tapped.
        auto* tile = new PlaylistToggleTile(
            entry, [this, entry] { plugins::startDetached(toggleSongInPlaylist(entry)); }, host);
        tiles_ << tile;
        rows->addWidget(tile);
      }
      rows->addStretch(1);
    }
  }
  listHost_ = host;
  scroll_->setWidget(host);
  // New tiles all start with a plus. Their ticks and spinners come back from the page's sets, so a
  // list rebuilt by a search or a library change loses no state.
  refreshMarks();
}

QList<PlaylistToggleTile*> AddToPlaylistScreen::tiles() const { return tiles_; }

QList<PlaylistItemProperties> AddToPlaylistScreen::rowEntries() const {
  QList<PlaylistItemProperties> out;
  for (auto* tile : tiles()) out << tile->entry();
  return out;
}

// Pending wins over membership: the spinner stays until the change has ended, even though
// containing_ already holds the expected result.
void AddToPlaylistScreen::refreshMarks() {
  for (auto* tile : tiles()) {
    const QString& name = tile->entry().title;
    const bool pending = pending_.contains(name);
    tile->setPending(pending);
    tile->mark()->setKind(pending ? ToggleMark::Kind::spinner
                                  : containing_.contains(name) ? ToggleMark::Kind::tick
                                                               : ToggleMark::Kind::plus);
  }
}

// Ignores the search text, so the circles keep showing the memberships while the list is filtered.
// The sort matches the one in filterPlaylists.
QList<PlaylistItemProperties> AddToPlaylistScreen::avatarEntries() const {
  QList<PlaylistItemProperties> out;
  for (const auto& entry : library_->state().playlists) {
    if (containing_.contains(entry.title) && !reservedNames.contains(entry.title)) out << entry;
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return a.title.toLower() < b.title.toLower();
  });
  return out;
}

void AddToPlaylistScreen::refreshAvatars() {
  if (avatars_) avatars_->setEntries(avatarEntries());
}

// Both pointers hold a SignBoardWidget or null, which is what makes the casts valid. The no-track
// sign is asked first, as it replaces the whole body; without a sign the result is empty.
QString AddToPlaylistScreen::signBoardMessage() const {
  if (noTrack_) return static_cast<SignBoardWidget*>(noTrack_)->message();
  if (signBoard_) return static_cast<SignBoardWidget*>(signBoard_)->message();
  return {};
}

void AddToPlaylistScreen::openCreateDialog() {
  if (library_) createPlaylistDialog(this, *library_);
}

// Shows the expected result at once and takes it back if the library throws. The entry is taken by
// value because the coroutine outlives the call, and a list rebuild can delete the tapped tile
// while it waits.
QCoro::Task<> AddToPlaylistScreen::toggleSongInPlaylist(PlaylistItemProperties entry) {
  const QString name = entry.title;
  if (pending_.contains(name) || !library_ || !trackCubit_) co_return;
  // The page may be destroyed during the await. The guarded pointer then turns null, whereas this
  // would dangle.
  QPointer<AddToPlaylistScreen> self(this);
  // Copied, so the change goes to the track that was tapped for even if the cubit moves on to
  // another one meanwhile.
  const bridge::Track track = trackCubit_->state().track;
  const bool wasIn = containing_.contains(name);
  pending_.insert(name);
  // For a playlist without the track, its title enters containing_ now: its circle appears right
  // away while its row spins.
  if (wasIn) {
    containing_.remove(name);
  } else {
    containing_.insert(name);
  }
  refreshMarks();
  refreshAvatars();
  QPointer<LibraryItemsCubit> library = library_;
  try {
    if (wasIn) {
      co_await library->removeFromPlaylist(track, name);
    } else {
      co_await library->addToPlaylist(track, name);
    }
  } catch (...) {
    log::error(kLog, QStringLiteral("Changing the playlist failed, the mark goes back: "),
               std::current_exception());
    // wasIn remembers the state before the tap. A failed removal puts the title back, a failed
    // addition takes it out again.
    if (self && wasIn) self->containing_.insert(name);
    if (self && !wasIn) self->containing_.remove(name);
  }
  if (!self) co_return;
  // Reached after success and failure alike, so the row leaves the spinner and accepts taps again
  // in both cases.
  self->pending_.remove(name);
  self->refreshMarks();
  self->refreshAvatars();
}

// Replaces containing_ as a whole with what the library reports for the present track. Without a
// track it returns before touching the sets.
QCoro::Task<> AddToPlaylistScreen::loadSongPlaylists() {
  if (!trackCubit_ || !library_) co_return;
  const bridge::Track track = trackCubit_->state().track;
  if (isTrackNull(track)) co_return;
  QPointer<AddToPlaylistScreen> self(this);
  QPointer<LibraryItemsCubit> library = library_;
  QSet<QString> names;
  try {
    names = co_await library->getPlaylistsContainingTrack(track.id());
  } catch (...) {
    log::error(kLog, QStringLiteral("Reading the playlists of the track failed: "),
               std::current_exception());
    // A failed read counts as no memberships: rows without a running change show a plus and the
    // circles disappear.
    names.clear();
  }
  if (!self) co_return;
  self->containing_ = names;
  self->refreshMarks();
  self->refreshAvatars();
}

void AddToPlaylistScreen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Auto fill is switched off in the constructor, so this fill is what gives the page its
  // background.
  p.fillRect(rect(), kBackground);
}

}  // namespace corvane::app
