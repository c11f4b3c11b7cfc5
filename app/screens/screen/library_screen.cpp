/*
 * Draws the library page: a header with search, create and import buttons, a search field that
 * starts hidden, and one scrolling list of song hits and playlist cards. A state change of the
 * library cubit or of the search cubit runs rebuild(), which builds a fresh host widget instead of
 * patching the old one. Typed text goes through onSearchChanged() to the search cubit and comes
 * back as such a state change. rebuild() also fills cards_, songHits_ and signBoard_, from which
 * the accessors report what is on screen. Navigation leaves through the push callback alone.
 */
#include "app/screens/screen/library_screen.h"
#include "app/core/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "app/plugins/blocs/import/content_import_cubit.h"
#include "app/plugins/utils/async_utils.h"
#include "app/screens/sheets/playlist_options_sheet.h"
#include "app/screens/sheets/track_options_sheet.h"
#include "app/screens/widgets/create_playlist_dialog.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/track_list_view.h"
#include "app/screens/widgets/rounded_image.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/screens/widgets/sign_board_widget.h"

namespace corvane::app {

namespace {

const QColor kBackground = AppColors::background;
const QColor kAccent = AppColors::accent;
const QColor kText = AppColors::lightText;
const QColor kMuted = AppColors::mutedText;

}  // namespace

LibItemCard::LibItemCard(const PlaylistItemProperties& entry, std::function<void()> onTap,
                         QWidget* parent)
    : Clickable(parent), entry_(entry), onTap_(std::move(onTap)) {
  setFixedHeight(80);
  // The title is painted rather than held by a label, so assistive tools can read it only from
  // here.
  setAccessibleName(entry.title);
  connect(this, &QAbstractButton::clicked, this, &LibItemCard::tap);
  const bool artist = libItemTypeOf(entry.type) == LibItemTypes::artist;
  // A radius of 35 is half of the 70 px cover, which makes an artist's picture a circle; other
  // entries get a rounded square. At y = 5 the cover is centred in the 80 px card.
  auto* cover = new RoundedImage(entry.coverUrl.value_or(QString()), QSize(70, 70),
                                 artist ? 35 : 8, this);
  cover->move(12, 5);
}

void LibItemCard::paintContent(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  if (isHovered()) {
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(AppColors::onBackground, 0.04));
    p.drawRoundedRect(QRectF(rect()).adjusted(4, 1, -4, -1), 12, 12);
  }
  // Left margin, cover and gap: text starts at 96. A card 400 px wide leaves 400 - 96 - 60 = 244
  // px for it, and a very narrow card is held at 0 instead of going negative.
  const int left = 12 + 70 + 14;
  // Room at the end for the options button.
  const int width = std::max(0, this->width() - left - 60);
  const QFont titleFont = pixelFont(AppTextSizes::body, QFont::DemiBold);
  const QFontMetrics titleMetrics(titleFont);
  // Up to two lines of title, then the pin and the subtitle.
  QString title = entry_.title;
  QStringList lines;
  // Shortens the title one character at a time until the prefix fits, so cut is the length of the
  // longest prefix that fits on one line.
  int cut = title.size();
  while (cut > 0 && titleMetrics.horizontalAdvance(title.left(cut)) > width) --cut;
  if (cut >= title.size()) {
    lines << title;
  } else {
    // Breaks at the last space inside the fitting prefix, or in mid-word if there is none. For
    // "Late night driving songs" with cut = 13 the prefix is "Late night dr", the space is at 10,
    // and the lines are "Late night" and "driving songs". The second line takes all that remains
    // and is elided if too long.
    const int space = title.left(cut).lastIndexOf(QLatin1Char(' '));
    const int split = space > 0 ? space : cut;
    lines << title.left(split);
    lines << titleMetrics.elidedText(title.mid(split).trimmed(), Qt::ElideRight, width);
  }
  const int lineHeight = titleMetrics.height();
  const int subtitleHeight = 18;
  // Centres title lines, a 4 px gap and the subtitle as one block. Two lines of 20 px give 40 + 4
  // + 18 = 62, so the text starts at (80 - 62) / 2 = 9.
  const int total = int(lines.size()) * lineHeight + 4 + subtitleHeight;
  int y = (height() - total) / 2;
  p.setFont(titleFont);
  p.setPen(kText);
  for (const auto& line : lines) {
    p.drawText(QRect(left, y, width, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
    y += lineHeight;
  }
  y += 4;
  int x = left;
  if (entry_.isPinned) {
    paintGlyph(p, Glyph::pin, QRectF(x, y + 2, 14, 14), kAccent);
    // The 14 px pin and a 4 px gap push the subtitle right, and its width below shrinks by the
    // same 18 px so that it still ends at the same edge.
    x += 18;
  }
  p.setFont(pixelFont(AppTextSizes::small));
  p.setPen(kMuted);
  p.drawText(
      QRect(x, y, width - (x - left), subtitleHeight), Qt::AlignLeft | Qt::AlignVCenter,
      QFontMetrics(pixelFont(AppTextSizes::small))
          .elidedText(entry_.subtitle.value_or(QString()), Qt::ElideRight, width - (x - left)));
}

LibraryScreen::LibraryScreen(LibraryItemsCubit& library, ContentImportCubit* import,
                             PushNamed push, QWidget* parent)
    : QWidget(parent), library_(&library), import_(import), push_(std::move(push)) {
  // The search callback is stored in the search cubit and may be called after the library cubit is
  // gone; the guarded pointer then yields an empty result. The query is taken by value so that the
  // coroutine has its own copy.
  QPointer<LibraryItemsCubit> guard(&library);
  search_ = std::make_unique<LibrarySearchCubit>(
      [guard](QString query) -> QCoro::Task<QList<bridge::Track>> {
        if (!guard) co_return QList<bridge::Track>{};
        co_return co_await guard->searchTracks(query);
      });
  const auto& texts = textsOf(this);
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);

  auto* header = new QWidget(this);
  header->setFixedHeight(56);
  auto* bar = new QHBoxLayout(header);
  bar->setContentsMargins(20, 0, 12, 0);
  auto* title = new QLabel(texts.libraryTitle(), header);
  title->setFont(pixelFont(AppTextSizes::title, QFont::Bold));
  title->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(AppColors::lightText)));
  bar->addWidget(title);
  bar->addStretch(1);
  searchToggle_ = new IconButton(Glyph::search, texts.searchHintLibrary(), [this] {
    searchOpen_ ? closeSearch() : openSearch();
  }, header);
  bar->addWidget(searchToggle_);
  bar->addWidget(new IconButton(Glyph::plus, texts.playlistCreateNew(), [this] {
    if (library_) createPlaylistDialog(this, *library_);
  }, header));
  bar->addWidget(new IconButton(Glyph::download, texts.importTitle(), [this] { openImport(); },
                                header));
  page->addWidget(header);

  searchBar_ = new QWidget(this);
  auto* searchRow = new QHBoxLayout(searchBar_);
  searchRow->setContentsMargins(16, 4, 16, 8);
  field_ = new QLineEdit(searchBar_);
  field_->setPlaceholderText(texts.searchHintLibrary());
  field_->setClearButtonEnabled(true);
  field_->setFont(pixelFont(AppTextSizes::body));
  field_->setStyleSheet(
      QStringLiteral("QLineEdit { background: %1; color: %2; border: none; "
                     "border-radius: 12px; padding: 8px 12px; }")
          .arg(cssColor(AppColors::onBackground, 0.05), cssColor(AppColors::lightText)));
  searchRow->addWidget(field_);
  searchBar_->hide();
  page->addWidget(searchBar_);
  connect(field_, &QLineEdit::textChanged, this, &LibraryScreen::onSearchChanged);

  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  page->addWidget(scroll_, 1);

  connect(&library, &StateHolderBase::stateChanged, this, [this] { rebuild(); });
  connect(search_.get(), &StateHolderBase::stateChanged, this, [this] { rebuild(); });
  // The signals above report changes only, so the first list has to be built by hand.
  rebuild();
}

// Runs before the members are destroyed, while the search cubit still exists.
LibraryScreen::~LibraryScreen() { search_->close(); }

void LibraryScreen::openSearch() {
  searchOpen_ = true;
  searchBar_->show();
  searchToggle_->setGlyph(Glyph::close, kAccent);
  // Focus is asked for once control is back in the event loop, after the click that opened the bar
  // has been handled. With field_ as context the call is dropped if the field is destroyed first.
  QTimer::singleShot(0, field_, [this] { field_->setFocus(); });
  rebuild();
}

void LibraryScreen::closeSearch() {
  // Clearing a non-empty field emits textChanged at once, which sends an empty query through
  // onSearchChanged(). The search is therefore cleared after it, not before. searchOpen_ must be
  // false before the last rebuild(), which reads it.
  field_->clear();
  query_.clear();
  search_->clearSearch();
  searchOpen_ = false;
  searchBar_->hide();
  searchToggle_->setGlyph(Glyph::search, kText);
  rebuild();
}

void LibraryScreen::onSearchChanged() {
  // Text made of spaces alone counts as an empty query. Nothing is redrawn here: the result
  // arrives through the search cubit's stateChanged.
  query_ = field_->text().trimmed();
  if (library_) search_->search(query_, library_->state());
}

void LibraryScreen::rebuild() {
  if (!library_) return;
  const auto& texts = textsOf(this);
  const auto& state = library_->state();
  const auto& search = search_->state();
  // These describe the old list, whose cards are deleted at the end of this method, so they are
  // emptied first and refilled along the way.
  cards_.clear();
  songHits_.clear();
  signBoard_.clear();
  // Built under the screen, so its rows find the app's catalogue before the scroll area takes it.
  auto* host = new QWidget(this);
  host->setStyleSheet(QStringLiteral("background: transparent;"));
  auto* rows = new QVBoxLayout(host);
  rows->setContentsMargins(8, 0, 8, 24);
  rows->setSpacing(0);
  auto board = [&](const QString& message, Glyph icon) {
    signBoard_ = message;
    rows->addWidget(new SignBoardWidget(message, icon, host), 1);
  };
  if (state.isLoading()) {
    auto* loading = new QLabel(QStringLiteral("…"), host);
    loading->setAlignment(Qt::AlignCenter);
    rows->addWidget(loading, 1);
  } else if (state.isError()) {
    // Loading, error and an empty library are tested before the search state, so an empty library
    // shows its own message even while the search bar is open.
    board(LibraryItemsState::errorMessage, Glyph::warning);
  } else if (state.playlists.isEmpty()) {
    board(texts.libraryEmptyState(), Glyph::playlist);
  } else {
    const bool success = search.kind == LibrarySearchState::Kind::success;
    // Until a search succeeds the whole library stays listed, with the loading mark above it while
    // one is running.
    const auto& shown = success ? search.playlists : state.playlists;
    const QList<SongSearchResult> songs = success ? search.songs : QList<SongSearchResult>{};
    if (search.kind == LibrarySearchState::Kind::loading) {
      auto* loading = new QLabel(QStringLiteral("…"), host);
      loading->setAlignment(Qt::AlignCenter);
      rows->addWidget(loading);
    }
    // The library is known to hold entries at this point, so shown can be empty only after a
    // successful search that matched no entry.
    if (searchOpen_ && shown.isEmpty() && songs.isEmpty() &&
        search.kind != LibrarySearchState::Kind::loading) {
      board(texts.emptyNoResults(), Glyph::search);
    } else {
      if (!songs.isEmpty()) {
        // The song hits as one list as tall as its rows: the page scrolls as a whole.
        auto* hits = new TrackListView({.numbered = false, .moreButton = true},
                                       TrackListModel::Subtitle::artists, host);
        hits->setObjectName(QStringLiteral("librarySongHits"));
        hits->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QList<bridge::Track> tracks;
        for (const auto& hit : songs) {
          songHits_ << hit.track.title();
          tracks << hit.track;
        }
        hits->tracks().setTracks(tracks);
        // With the full height given, the inner view has nothing left to scroll by itself.
        hits->setFixedHeight(int(tracks.size()) * TrackRowPainter::height);
        connect(hits, &TrackListView::optionsRequested, this, [this, hits](int row, const QRect&) {
          showMoreBottomSheet(this, hits->shownTrack(row));
        });
        rows->addWidget(hits);
      }
      for (const auto& entry : shown) {
        // The entry is captured by value because the loop's reference ends with this pass while
        // the card's callbacks run later.
        auto* card = new LibItemCard(entry, [this, entry] { openEntry(entry); }, host);
        attachOptions(card, [this, entry] {
          showPlaylistOptsExtSheet(this, entry.title, entry.name, entry.isPinned, entry.id);
        });
        cards_ << card;
        rows->addWidget(card);
      }
      rows->addStretch(1);
    }
  }
  // The scroll area takes ownership of the new host and deletes the previous one together with its
  // cards.
  scroll_->setWidget(host);
}

QStringList LibraryScreen::shownTitles() const {
  QStringList titles;
  for (auto* card : cards_) titles << card->entry().title;
  return titles;
}

QStringList LibraryScreen::songHitTitles() const { return songHits_; }
QString LibraryScreen::signBoardMessage() const { return signBoard_; }

void LibraryScreen::openEntry(const PlaylistItemProperties& entry) {
  // Saved albums, artists and online playlists open on the browse pages of their plug-in.
  if (entry.type != PlaylistType::userPlaylist) return;
  // The route gets the entry's name, not the title shown on the card, as its extra value.
  if (push_) push_(QStringLiteral("PlaylistView"), {}, entry.name);
}

void LibraryScreen::openImport() {
  if (!push_) return;
  // Without an import cubit the phase counts as idle, so the code after the early return reads
  // import_ only when it exists. An idle, finished or failed import leads to the platform choice;
  // one in any other phase, such as review, is reopened with its own plug-in id.
  const auto phase = import_ ? import_->state().phase : ImportPhase::idle;
  if (phase == ImportPhase::idle || phase == ImportPhase::done || phase == ImportPhase::error) {
    push_(QStringLiteral("ImportMediaFromPlatforms"), {}, {});
    return;
  }
  push_(QStringLiteral("ImportProcess"),
        {{QStringLiteral("pluginId"), import_->state().pluginId.value_or(QString())}}, {});
}

void LibraryScreen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The scroll area and its host are transparent, so this fill is what shows behind the cards.
  p.fillRect(rect(), kBackground);
}

}  // namespace corvane::app
