#include "app/screens/library/local_music_screen.h"

#include <qcoro/qcorosignal.h>
#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/core/log/named_log.h"
#include "app/core/services/snackbar_service.h"
#include "app/core/theme/app_theme.h"
#include "app/core/theme/motion.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"
#include "app/screens/sheets/track_options_sheet.h"
#include "app/screens/widgets/corvane_dialog.h"
#include "app/screens/widgets/flow_layout.h"
#include "app/screens/widgets/glyph.h"
#include "app/screens/widgets/modal_route.h"
#include "app/core/theme/progress_spinner.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/screens/widgets/sign_board_widget.h"
#include "app/screens/widgets/track_list_view.h"

namespace corvane::app {

namespace {

constexpr const char* kLocalMusicScreenLog = "LocalMusicScreen";
constexpr int kHeaderHeight = 56;
constexpr int kChipMaxWidth = 260;
constexpr int kChipSpacing = 12;
constexpr int kFadeMs = 250;
constexpr int kHeaderIconSize = 22;
// Room under the last row for the mini player floating over the page.
constexpr int kBottomSpace = 80;

QLabel* notice(const QString& text, QWidget* parent) {
  auto* box = new QLabel(parent);
  box->setAlignment(Qt::AlignCenter);
  box->setWordWrap(true);
  box->setFont(pixelFont(AppTextSizes::body));
  box->setText(text);
  return box;
}

QWidget* centred(QList<QWidget*> widgets, QWidget* parent) {
  auto* page = new QWidget(parent);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(AppSpacing::xl, AppSpacing::l, AppSpacing::xl, AppSpacing::l);
  layout->setSpacing(AppSpacing::m);
  layout->addStretch();
  for (auto* w : widgets) {
    // A wrapped text takes the page's width so that its height follows the lines it needs;
    // centred by alignment it keeps a one-line size hint and its other lines are cut.
    if (qobject_cast<QLabel*>(w)) {
      layout->addWidget(w);
    } else {
      layout->addWidget(w, 0, Qt::AlignHCenter);
    }
  }
  layout->addStretch();
  return page;
}

QWidget* spinner(QWidget* parent) { return new ProgressSpinner(AppColors::accent, 32, 3, parent); }

}  // namespace

DeleteConfirmDialog::DeleteConfirmDialog(const QString& title, const QStringList& playlists,
                                         QWidget* parent)
    : QWidget(parent) {
  const auto& t = textsOf(parent);
  setObjectName(QStringLiteral("deleteConfirmDialog"));
  auto* body = new QWidget();
  body->setStyleSheet(QStringLiteral("QLabel { color: %1; } QCheckBox { color: %1; }")
                          .arg(cssColor(AppColors::lightText)));
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(AppSpacing::m);
  if (!playlists.isEmpty()) {
    layout->addWidget(new QLabel(t.dialogDeleteTrackLinkedPlaylists(), body));
    auto* chips = new QWidget(body);
    auto* flow = new FlowLayout(chips, 8);
    for (const auto& name : playlists) {
      auto* chip = new QLabel(name, chips);
      chip->setObjectName(QStringLiteral("linkedPlaylist"));
      chip->setFont(pixelFont(AppTextSizes::caption));
      chip->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px; padding: 4px 8px;")
                              .arg(cssColor(AppColors::surfaceContainerHighest))
                              .arg(AppRadii::medium));
      flow->addWidget(chip);
    }
    layout->addWidget(chips);
  }
  // A tap on the label toggles the box as well: QCheckBox's label is part of it.
  dontAsk_ = new QCheckBox(t.dialogDontAskAgain(), body);
  layout->addWidget(dontAsk_);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  auto* cancel = new QPushButton(t.buttonCancel(), body);
  cancel->setObjectName(QStringLiteral("cancel"));
  cancel->setFlat(true);
  cancel->setStyleSheet(QStringLiteral("QPushButton { color: %1; padding: 6px 16px; }")
                            .arg(cssColor(AppColors::lightText)));
  auto* remove = new QPushButton(t.deleteConfirmDelete(), body);
  remove->setObjectName(QStringLiteral("delete"));
  remove->setStyleSheet(
      QStringLiteral("QPushButton { background: %1; color: %2; border: none; "
                     "border-radius: %3px; padding: 6px 16px; }")
          .arg(cssColor(dialog_colors::destructive), cssColor(AppColors::onBackground))
          .arg(AppRadii::medium));
  buttons->addWidget(cancel);
  buttons->addWidget(remove);
  layout->addLayout(buttons);
  connect(cancel, &QPushButton::clicked, this, [this] { close(std::nullopt); });
  connect(remove, &QPushButton::clicked, this,
          [this] { close(DeleteResult{dontAsk_->isChecked()}); });

  auto* surface = new CorvaneDialogSurface(t.dialogDeleteTrack(), t.dialogDeleteTrackMessage(title),
                                           glyphIcon(Glyph::trash, dialog_colors::destructive),
                                           body, std::nullopt, this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(surface);
}

void DeleteConfirmDialog::close(std::optional<DeleteResult> result) {
  result_ = result;
  Q_EMIT decided(result);
  if (auto* route = ModalRoute::of(this)) route->pop();
}

LocalMusicScreen::LocalMusicScreen(LocalMusicCubit& cubit, PlayHandler play,
                                   OptionsHandler options, QWidget* parent)
    : QWidget(parent), cubit_(cubit), play_(std::move(play)), options_(std::move(options)) {
  setObjectName(QStringLiteral("localMusicScreen"));
  // Its texts follow a language change without a rebuild (changeEvent).
  setProperty("relabelsItself", true);
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(
      QStringLiteral("#localMusicScreen { background: %1; } QLabel { color: %2; }"
                     "QToolButton { color: %2; border: none; padding: 6px; border-radius: %3px; }"
                     "QToolButton:hover { background: %4; }"
                     "QLineEdit { color: %2; background: transparent; border: none; }")
          .arg(cssColor(AppColors::background), cssColor(AppColors::lightText))
          .arg(AppRadii::medium)
          .arg(cssColor(AppColors::onBackground, 0.08)));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* header = new QWidget(this);
  header->setFixedHeight(kHeaderHeight);
  auto* headerLayout = new QHBoxLayout(header);
  headerLayout->setContentsMargins(AppSpacing::l, 0, AppSpacing::s, 0);
  titleStack_ = new QStackedWidget(header);
  title_ = new QLabel(titleStack_);
  title_->setFont(pixelFont(AppTextSizes::title, QFont::Bold));
  searchField_ = new QLineEdit(titleStack_);
  searchField_->setFont(pixelFont(AppTextSizes::heading));
  searchField_->setObjectName(QStringLiteral("localMusicSearch"));
  titleStack_->addWidget(title_);
  titleStack_->addWidget(searchField_);
  headerLayout->addWidget(titleStack_, 1);
  rescan_ = new QToolButton(header);
  rescan_->setObjectName(QStringLiteral("rescan"));
  rescan_->setIcon(glyphIcon(Glyph::refresh, AppColors::lightText, kHeaderIconSize));
  addFolder_ = new QToolButton(header);
  addFolder_->setObjectName(QStringLiteral("addFolder"));
  addFolder_->setIcon(glyphIcon(Glyph::folderAdd, AppColors::lightText, kHeaderIconSize));
  searchToggle_ = new QToolButton(header);
  searchToggle_->setObjectName(QStringLiteral("searchToggle"));
  for (auto* b : {rescan_, addFolder_, searchToggle_}) {
    b->setIconSize(QSize(kHeaderIconSize, kHeaderIconSize));
    headerLayout->addWidget(b);
  }
  layout->addWidget(header);

  bodyLayout_ = new QVBoxLayout();
  bodyLayout_->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(bodyLayout_, 1);
  bodyLayout_->addWidget(buildLoaded());

  connect(rescan_, &QToolButton::clicked, this, [this] { (void)cubit_.scan(); });
  connect(addFolder_, &QToolButton::clicked, this, [this] { (void)cubit_.addFolderViaPicker(); });
  connect(searchToggle_, &QToolButton::clicked, this, [this] { setSearchOpen(!searchOpen_); });
  // A keystroke filters the one list; it rebuilds nothing.
  connect(searchField_, &QLineEdit::textChanged, this, [this] { refilter(); });

  subscription_ = cubit_.listen([this](const LocalMusicState& state) { onState(state); });
  rebuildHeader();
  rebuild();
  (void)cubit_.load();
}

LocalMusicScreen::~LocalMusicScreen() {
  subscription_.cancel();
  mediaSubscription_.cancel();
}

void LocalMusicScreen::followMediaItem(
    const ValueStream<std::optional<platform::MediaItem>>& item) {
  mediaSubscription_ = item.listen([this](const std::optional<platform::MediaItem>& current) {
    list_->tracks().setCurrentTrackId(current ? current->id : QString());
  });
}

const l10n::AppLocalizations& LocalMusicScreen::texts() const {
  return l10n::localizationsOf(this);
}

void LocalMusicScreen::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) {
    // The folders and the summary line carry texts: build them anew.
    foldersShown_ = false;
    summaryKind_ = -1;
    rebuildHeader();
    rebuild();
  }
}

QString LocalMusicScreen::compactPath(const QString& path) {
  QString normalized = path;
  normalized.replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (normalized.size() <= 38) return normalized;
  return QStringLiteral("...") + normalized.right(35);
}

bool LocalMusicScreen::matches(const bridge::Track& track, const QString& lowerQuery) {
  return TrackListModel::searchTextOf(track).contains(lowerQuery);
}

void LocalMusicScreen::setSearchOpen(bool open) {
  if (open == searchOpen_) return;
  searchOpen_ = open;
  if (!open) searchField_->clear();
  auto* effect = new QGraphicsOpacityEffect(titleStack_);
  titleStack_->setGraphicsEffect(effect);
  auto* fade = new QPropertyAnimation(effect, "opacity", effect);
  fade->setDuration(kFadeMs);
  fade->setStartValue(0.0);
  fade->setEndValue(1.0);
  connect(fade, &QPropertyAnimation::finished, titleStack_,
          [stack = titleStack_] { stack->setGraphicsEffect(nullptr); });
  startAnimation(fade);
  rebuildHeader();
  if (open) searchField_->setFocus();
  rebuild();
}

QList<bridge::Track> LocalMusicScreen::shownTracks() const {
  const auto* loaded = std::get_if<LocalMusicLoaded>(&cubit_.state());
  if (!loaded) return {};
  if (loaded->tracks == list_->tracks().tracks()) return list_->shownTracks();
  // The holder tells its listeners a moment later; until then the list still shows the old
  // tracks, and the answer comes from the state itself.
  QList<bridge::Track> kept;
  const QString& query = list_->filter().query();
  for (const auto& track : loaded->tracks) {
    if (query.isEmpty() || matches(track, query)) kept.append(track);
  }
  return kept;
}

void LocalMusicScreen::onState(const LocalMusicState&) {
  rebuildHeader();
  rebuild();
}

void LocalMusicScreen::refilter() {
  const auto* loaded = std::get_if<LocalMusicLoaded>(&cubit_.state());
  list_->setQuery(searchOpen_ ? searchField_->text() : QString());
  if (loaded) rebuildSummary(*loaded);
}

void LocalMusicScreen::rebuildHeader() {
  const auto& t = texts();
  title_->setText(t.localMusicTitle());
  searchField_->setPlaceholderText(t.localMusicSearchHint());
  titleStack_->setCurrentIndex(searchOpen_ ? 1 : 0);
  rescan_->setToolTip(t.localMusicRescanDevice());
  addFolder_->setToolTip(t.localMusicAddFolder());
  rescan_->setVisible(!searchOpen_ && std::holds_alternative<LocalMusicLoaded>(cubit_.state()));
  addFolder_->setVisible(!searchOpen_);
  searchToggle_->setIcon(
      glyphIcon(searchOpen_ ? Glyph::close : Glyph::search, AppColors::lightText, kHeaderIconSize));
  searchToggle_->setToolTip(searchOpen_ ? t.localMusicCloseSearch() : t.localMusicSearchTooltip());
}

void LocalMusicScreen::rebuild() {
  if (body_ && body_ != list_->parentWidget()) {
    // Detached now, deleted later: the click that led here may still run inside it.
    body_->hide();
    body_->setParent(nullptr);
    body_->deleteLater();
  }
  const auto& t = texts();
  const auto& state = cubit_.state();
  QWidget* loadedPage = list_->parentWidget();
  if (const auto* loaded = std::get_if<LocalMusicLoaded>(&state)) {
    fillLoaded(*loaded);
    loadedPage->show();
    body_ = loadedPage;
    return;
  }
  loadedPage->hide();
  QWidget* page = nullptr;
  if (std::holds_alternative<LocalMusicInitial>(state) ||
      std::holds_alternative<LocalMusicLoading>(state)) {
    page = centred({spinner(this)}, this);
  } else if (std::holds_alternative<LocalMusicScanning>(state)) {
    page = centred({spinner(this), notice(t.localMusicScanning(), this)},
                   this);
  } else if (const auto* error = std::get_if<LocalMusicError>(&state)) {
    page = centred({SignBoardWidget::error(t.localMusicScanFailed(error->message),
                                           [this] { (void)cubit_.scan(); }, this)},
                   this);
  }
  page->setObjectName(QStringLiteral("localMusicBody"));
  body_ = page;
  bodyLayout_->addWidget(page);
}

QWidget* LocalMusicScreen::buildFolderChip(const QString& folder) {
  auto* chip = new QWidget(foldersHost_);
  chip->setObjectName(QStringLiteral("folderChip"));
  chip->setAttribute(Qt::WA_StyledBackground);
  chip->setStyleSheet(QStringLiteral("#folderChip { background: %1; border-radius: %2px; }")
                          .arg(cssColor(AppColors::surfaceContainerHighest))
                          .arg(AppRadii::large));
  chip->setMaximumWidth(kChipMaxWidth);
  chip->setToolTip(folder);
  auto* layout = new QHBoxLayout(chip);
  layout->setContentsMargins(10, 6, 4, 6);
  auto* icon = new QLabel(chip);
  icon->setPixmap(glyphIcon(Glyph::folder, AppColors::lightText, 20).pixmap(20, 20));
  layout->addWidget(icon);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(0);
  const QString name = QFileInfo(QDir::cleanPath(QString(folder).replace('\\', '/'))).fileName();
  auto* nameLabel = new QLabel(chip);
  nameLabel->setObjectName(QStringLiteral("folderName"));
  nameLabel->setText(nameLabel->fontMetrics().elidedText(name.isEmpty() ? folder : name,
                                                         Qt::ElideRight, kChipMaxWidth - 80));
  nameLabel->setStyleSheet(QStringLiteral("font-weight: 600;"));
  auto* pathLabel = new QLabel(compactPath(folder), chip);
  pathLabel->setObjectName(QStringLiteral("folderPath"));
  pathLabel->setFont(pixelFont(AppTextSizes::tiny));
  setTextColor(pathLabel, AppColors::mutedText);
  texts->addWidget(nameLabel);
  texts->addWidget(pathLabel);
  layout->addLayout(texts, 1);
  auto* remove = new QToolButton(chip);
  remove->setObjectName(QStringLiteral("removeFolder"));
  remove->setIcon(glyphIcon(Glyph::close, AppColors::mutedText, 16));
  remove->setToolTip(this->texts().localMusicRemoveFolder());
  connect(remove, &QToolButton::clicked, this, [this, folder] { (void)cubit_.removeFolder(folder); });
  layout->addWidget(remove);
  return chip;
}

void LocalMusicScreen::openOptions(int shownRow, const QRect&) {
  const bridge::Track track = list_->shownTrack(shownRow);
  auto onDelete = [self = QPointer<LocalMusicScreen>(this), track] {
    if (self) (void)self->handleDelete(track);
  };
  if (options_) {
    options_(list_, track, onDelete);
    return;
  }
  TrackSheetOptions sheet;
  sheet.showDelete = true;
  sheet.onDelete = onDelete;
  showMoreBottomSheet(this, track, std::move(sheet));
}

QWidget* LocalMusicScreen::buildLoaded() {
  auto* page = new QWidget(this);
  page->setObjectName(QStringLiteral("localMusicBody"));
  page->hide();
  loadedLayout_ = new QVBoxLayout(page);
  loadedLayout_->setContentsMargins(AppSpacing::l, AppSpacing::s, AppSpacing::l, 0);
  loadedLayout_->setSpacing(AppSpacing::s);
  foldersHost_ = new QWidget(page);
  auto* folders = new QVBoxLayout(foldersHost_);
  folders->setContentsMargins(0, 0, 0, 0);
  folders->setSpacing(AppSpacing::s);
  loadedLayout_->addWidget(foldersHost_);
  list_ = new TrackListView({.numbered = false, .moreButton = true},
                            TrackListModel::Subtitle::artistsAndAlbum, page);
  list_->setObjectName(QStringLiteral("localMusicTracks"));
  list_->setTrailingSpace(kBottomSpace);
  loadedLayout_->addWidget(list_, 1);
  connect(list_, &TrackListView::trackActivated, this, [this](int row) { play(row, false); });
  connect(list_, &TrackListView::optionsRequested, this, &LocalMusicScreen::openOptions);
  return page;
}

void LocalMusicScreen::rebuildFolders(const QStringList& folders) {
  auto* layout = static_cast<QVBoxLayout*>(foldersHost_->layout());
  while (auto* item = layout->takeAt(0)) {
    if (auto* widget = item->widget()) {
      widget->hide();
      widget->setParent(nullptr);
      widget->deleteLater();
    }
    delete item;  // NOLINT(cppcoreguidelines-owning-memory)
  }
  shownFolders_ = folders;
  foldersShown_ = true;
  foldersHost_->setVisible(!folders.isEmpty());
  if (folders.isEmpty()) return;
  auto* heading = new QLabel(texts().localMusicFolders(), foldersHost_);
  heading->setFont(pixelFont(AppTextSizes::large, QFont::DemiBold));
  layout->addWidget(heading);
  auto* chips = new QWidget(foldersHost_);
  auto* flow = new FlowLayout(chips, kChipSpacing);
  for (const auto& folder : folders) {
    auto* chip = buildFolderChip(folder);
    chip->setParent(chips);
    flow->addWidget(chip);
  }
  layout->addWidget(chips);
}

void LocalMusicScreen::rebuildSummary(const LocalMusicLoaded& loaded) {
  const auto& t = texts();
  const int shown = list_->shownCount();
  list_->setVisible(shown > 0);
  // A keystroke that keeps the line's shape only changes the count.
  const int kind = (loaded.tracks.isEmpty() ? 0 : 2) + (shown > 0 ? 1 : 0);
  if (kind == summaryKind_ && (summary_ || loaded.tracks.isEmpty())) {
    if (count_) count_->setText(t.localMusicTrackCount(shown));
    return;
  }
  summaryKind_ = kind;
  // The count line and the notice are small; the list under them is left as it is.
  for (QPointer<QWidget>* part : {&summary_, &notice_}) {
    if (!*part) continue;
    (*part)->hide();
    (*part)->setParent(nullptr);
    (*part)->deleteLater();
    *part = nullptr;
  }
  auto* page = list_->parentWidget();
  if (!loaded.tracks.isEmpty()) {
    auto* summary = new QWidget(page);
    auto* row = new QHBoxLayout(summary);
    row->setContentsMargins(0, 0, 0, 0);
    auto* count = new QLabel(t.localMusicTrackCount(shown), summary);
    count->setObjectName(QStringLiteral("trackCount"));
    count_ = count;
    setTextColor(count, AppColors::mutedText);
    row->addWidget(count, 1);
    if (shown > 0) {
      auto* shuffle = new QPushButton(t.localMusicShuffle(), summary);
      shuffle->setObjectName(QStringLiteral("shuffle"));
      auto* playAll = new QPushButton(t.localMusicPlayAll(), summary);
      playAll->setObjectName(QStringLiteral("playAll"));
      for (auto* b : {shuffle, playAll}) {
        b->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; background: %2; border: none; "
                           "border-radius: %3px; padding: 4px 12px; }")
                .arg(cssColor(AppColors::lightText), cssColor(AppColors::surfaceContainerHighest))
                .arg(AppRadii::large));
        // A style sheet drops a corner radius larger than half the height: keep them round.
        b->setMinimumHeight(2 * AppRadii::large);
        row->addWidget(b);
      }
      connect(shuffle, &QPushButton::clicked, this, [this] { play(std::nullopt, true); });
      connect(playAll, &QPushButton::clicked, this, [this] { play(std::nullopt, false); });
    }
    loadedLayout_->insertWidget(loadedLayout_->indexOf(list_), summary);
    summary_ = summary;
  }
  if (loaded.tracks.isEmpty()) {
    auto* empty = new SignBoardWidget(t.localMusicNoMusicFound(), Glyph::musicNote, page);
    empty->setObjectName(QStringLiteral("noMusic"));
    auto* add = new QPushButton(t.localMusicAddFolder(), page);
    add->setObjectName(QStringLiteral("addFolderFilled"));
    add->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; "
                                      "border-radius: %3px; padding: 8px 20px; }")
                           .arg(cssColor(AppColors::onBackground), cssColor(AppColors::accent))
                           .arg(AppRadii::pill));
    auto* scanNow = new QPushButton(t.localMusicScanNow(), page);
    scanNow->setObjectName(QStringLiteral("scanNow"));
    scanNow->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; "
                                          "border: 1px solid %2; border-radius: %3px; "
                                          "padding: 8px 20px; }")
                               .arg(cssColor(AppColors::lightText), cssColor(AppColors::accent))
                               .arg(AppRadii::pill));
    for (auto* pill : {add, scanNow}) pill->setMinimumHeight(2 * AppRadii::pill);
    connect(add, &QPushButton::clicked, this, [this] { (void)cubit_.addFolderViaPicker(); });
    connect(scanNow, &QPushButton::clicked, this, [this] { (void)cubit_.scan(); });
    notice_ = centred({empty, add, scanNow}, page);
  } else if (shown == 0) {
    auto* none = new SignBoardWidget(t.localMusicNoSearchResults(), Glyph::search, page);
    none->setObjectName(QStringLiteral("noSearchResults"));
    notice_ = centred({none}, page);
  }
  if (notice_) loadedLayout_->addWidget(notice_, 1);
}

void LocalMusicScreen::fillLoaded(const LocalMusicLoaded& loaded) {
  list_->tracks().setTracks(loaded.tracks);
  list_->setQuery(searchOpen_ ? searchField_->text() : QString());
  if (!foldersShown_ || loaded.folders != shownFolders_) rebuildFolders(loaded.folders);
  rebuildSummary(loaded);
}

void LocalMusicScreen::play(std::optional<int> index, bool shuffling) {
  if (!play_) return;
  // The rows as shown: `index` counts in them.
  const Playlist playlist(list_->shownTracks(), texts().localMusicTitle(),
                          PlaylistType::userPlaylist);
  play_(playlist, index.value_or(0), shuffling);
}

QCoro::Task<> LocalMusicScreen::handleDelete(bridge::Track track) {
  QPointer<LocalMusicScreen> self(this);
  const QString title = track.title();
  try {
    auto holders = cubit_.getUserPlaylistsContainingTrack(track.id());
    const QStringList names = co_await holders;
    if (!self) co_return;
    auto asking = cubit_.shouldConfirmDelete();
    if (co_await asking) {
      if (!self) co_return;
      // Parented for its texts until the route takes it over.
      auto* dialog = new DeleteConfirmDialog(title, names, this);
      auto result = std::make_shared<std::optional<DeleteResult>>();
      connect(dialog, &DeleteConfirmDialog::decided, this,
              [result](std::optional<DeleteResult> r) { *result = r; });
      auto* route = ModalRoute::push(this, dialog);
      auto closed = route->untilPopped();
      co_await closed;
      const std::optional<DeleteResult> chosen = *result;
      if (!chosen || !self) co_return;
      if (chosen->dontAskAgain) {
        auto store = cubit_.setConfirmDelete();
        co_await store;
      }
    }
    auto remove = cubit_.deleteTrack(track);
    co_await remove;
    if (self) SnackbarService::showMessage(texts().snackbarDeletedTrack(title));
  } catch (...) {
    // Any step's failure ends the deletion; the user is told and the log keeps why.
    log::error(kLocalMusicScreenLog, QStringLiteral("Failed to delete local track: "),
               std::current_exception());
    if (self) SnackbarService::showMessage(self->texts().snackbarDeleteFailed(title));
  }
}

}  // namespace corvane::app
