#include "app/screens/sheets/playlist_options_sheet.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/blocs/library/library_items_cubit.h"
#include "app/core/services/snackbar_service.h"
#include "app/core/theme/app_theme.h"
#include "app/plugins/utils/async_utils.h"
#include "app/screens/widgets/corvane_dialog.h"
#include "app/screens/widgets/page_scaffold.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/services/corvane_music_player.h"

namespace corvane::app {

namespace {

constexpr int kPlaylistOptionsSheetMaxWidth = 400;
constexpr int kPlaylistOptionsSheetRadius = 28;
constexpr int kDividerIndent = 52;

// A card of tiles with hairlines between them.
class OptionGroup : public QWidget {
 public:
  explicit OptionGroup(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(AppColors::text, 0.04));
    p.drawRoundedRect(QRectF(rect()), 16, 16);
    const auto tiles = findChildren<SheetTile*>(Qt::FindDirectChildrenOnly);
    p.setBrush(withAlpha(AppColors::text, 0.05));
    for (int i = 0; i + 1 < tiles.size(); ++i) {
      p.drawRect(
          QRect(kDividerIndent, tiles[i]->geometry().bottom() + 1, width() - kDividerIndent, 1));
    }
  }
};

// Reads the playlist at the moment of the tap; an unreadable or empty one does nothing.
QCoro::Task<> playOrQueuePlaylist(SheetHolders holders, QString name, QString title, bool play,
                                  QPointer<QWidget> caller) {
  if (!holders.library || !holders.player) co_return;
  auto* player = holders.player;
  const auto tracks = co_await holders.library->getPlaylistTracks(name);
  if (!tracks || tracks->isEmpty()) co_return;
  Playlist playlist(*tracks, name, PlaylistType::userPlaylist);
  const auto& texts = textsOf(caller);
  if (play) {
    plugins::startDetached(player->playOrResumePlaylist(std::move(playlist)));
    SnackbarService::showMessage(texts.snackbarNowPlaying(title));
  } else {
    co_await player->addPlaylistToQueue(std::move(playlist));
    SnackbarService::showMessage(texts.snackbarPlaylistAddedToQueue(title));
  }
}

}  // namespace

void showPlaylistOptsExtSheet(QWidget* context, QString title, QString name, bool isPinned,
                              qint64 id) {
  if (!context) return;
  PlaylistOptionsSheet::Target target{std::move(title), std::move(name), false, id, isPinned, {}};
  pushSheet(context,
            new PlaylistOptionsSheet(std::move(target), SheetHolders::of(context), context), 0.54);
}

void showPlaylistOptsInrSheet(QWidget* context, const Playlist& playlist,
                              std::function<void()> onEdit) {
  if (!context) return;
  PlaylistOptionsSheet::Target target{playlist.name(), playlist.name(), true,
                                      std::nullopt,    false,           std::move(onEdit)};
  pushSheet(context,
            new PlaylistOptionsSheet(std::move(target), SheetHolders::of(context), context), 0.54);
}

PlaylistOptionsSheet::PlaylistOptionsSheet(Target target, SheetHolders holders, QWidget* caller,
                                           QWidget* parent)
    : QWidget(parent), target_(std::move(target)), holders_(std::move(holders)), caller_(caller) {
  setAttribute(Qt::WA_TranslucentBackground);
  const auto& texts = textsOf(caller_);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(AppSpacing::l, AppSpacing::l + AppSpacing::xxs, AppSpacing::l,
                             AppSpacing::l);
  column->setSpacing(0);
  column->addSpacing(4 + 14);
  title_ = new QLabel(this);
  title_->setAlignment(Qt::AlignCenter);
  title_->setWordWrap(true);
  title_->setFont(sheetFont(sheet_type::title, QFont::Bold));
  setTextColor(title_, AppColors::text);
  title_->setText(QFontMetrics(title_->font())
                      .elidedText(target_.title, Qt::ElideRight,
                                  (kPlaylistOptionsSheetMaxWidth - 32) * 2 - 40));
  title_->setMaximumHeight(QFontMetrics(title_->font()).lineSpacing() * 2 + 2);
  column->addWidget(title_);
  column->addSpacing(AppSpacing::l);

  QScrollArea* scroll = pageScrollArea(this);
  body_ = new QWidget;
  auto* groups = new QVBoxLayout(body_);
  groups->setContentsMargins(0, 0, 0, 0);
  groups->setSpacing(AppSpacing::m);

  const QColor icon = withAlpha(AppColors::text, 0.55);
  const QColor text = withAlpha(AppColors::text, 0.90);
  if (!target_.inPage && holders_.library && holders_.player) {
    auto* group = addGroup(groups);
    const auto run = [holders = holders_, name = target_.name, title = target_.title,
                      caller = caller_](bool play) {
      plugins::startDetached(playOrQueuePlaylist(holders, name, title, play, caller));
    };
    addTile(group, Glyph::play, texts.buttonPlay(), {AppColors::accent, text},
            [run] { run(true); });
    addTile(group, Glyph::queue, texts.playlistAddToQueue(), {icon, text}, [run] { run(false); });
  }
  {
    // The stored name, also for saved albums and artists: the export finds the row itself.
    auto* group = addGroup(groups);
    const auto exportAs = [holders = holders_, name = target_.name, caller = caller_](bool share) {
      if (caller && holders.exportPlaylist) holders.exportPlaylist(caller, name, share);
    };
    addTile(group, Glyph::share, target_.inPage ? texts.playlistShareFile() : texts.playlistShare(),
            {icon, text}, [exportAs] { exportAs(true); });
    addTile(group, Glyph::file, texts.playlistExportFile(), {icon, text},
            [exportAs] { exportAs(false); });
  }
  auto* last = addGroup(groups);
  if (target_.inPage) {
    addTile(last, Glyph::edit, texts.playlistEdit(), {icon, text}, target_.onEdit);
  } else if (holders_.library) {
    QPointer<LibraryItemsCubit> library = holders_.library;
    const auto id = target_.id;
    addTile(last, Glyph::pin, target_.isPinned ? texts.playlistUnpin() : texts.playlistPinToTop(),
            {target_.isPinned ? icon : AppColors::accent, text}, [library, id] {
              if (library && id) plugins::startDetached(library->togglePin(*id));
            });
    // A playlist is gone for good once deleted: the user confirms first.
    addTile(last, Glyph::trash, texts.playlistDelete(),
            {dialog_colors::destructive, dialog_colors::destructive},
            [library, name = target_.name, caller = caller_] {
              if (!caller || !library) return;
              const auto& t = textsOf(caller);
              pushCorvaneDialog(caller, t.playlistDelete(), t.playlistDeleteConfirmMessage(name),
                                glyphIcon(Glyph::trash, dialog_colors::accent),
                                QList<CorvaneDialogAction>{{t.buttonCancel(), {}},
                                                           {t.deleteConfirmDelete(),
                                                            [library, name] {
                                                              if (library)
                                                                library->removePlaylistByName(name);
                                                            },
                                                            true, true}});
            });
  }
  groups->addStretch(1);
  setPageContent(scroll, body_);
  column->addWidget(scroll, 1);
}

QVBoxLayout* PlaylistOptionsSheet::addGroup(QVBoxLayout* column) {
  auto* group = new OptionGroup(body_);
  column->addWidget(group);
  return static_cast<QVBoxLayout*>(group->layout());
}

SheetTile* PlaylistOptionsSheet::addTile(QVBoxLayout* group, Glyph glyph, const QString& label,
                                         std::pair<QColor, QColor> colors,
                                         std::function<void()> action) {
  auto* tile = new SheetTile(glyph, label, {colors.first, colors.second, false}, std::move(action),
                             group->parentWidget());
  group->addWidget(tile);
  tiles_ << tile;
  return tile;
}

QString PlaylistOptionsSheet::titleText() const { return target_.title; }

QStringList PlaylistOptionsSheet::labels() const { return entryLabels(tiles_); }

SheetTile* PlaylistOptionsSheet::tile(const QString& label) const {
  return static_cast<SheetTile*>(entryLabelled(tiles_, label));
}

QSize PlaylistOptionsSheet::sizeHint() const {
  const int natural =
      18 + 18 + title_->sizeHint().height() + 16 + (body_ ? body_->sizeHint().height() : 0) + 16;
  return sheetSize(this, caller_, kPlaylistOptionsSheetMaxWidth, natural);
}

void PlaylistOptionsSheet::paintEvent(QPaintEvent*) {
  paintSheetPanel(this, rect(), kPlaylistOptionsSheetRadius, false);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(withAlpha(AppColors::text, 0.24));
  p.drawRoundedRect(QRectF((width() - 42) / 2.0, 12, 42, 4), 2, 2);
}

}  // namespace corvane::app
