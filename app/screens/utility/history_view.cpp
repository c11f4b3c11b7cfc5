#include "app/screens/utility/history_view.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/blocs/media_player/corvane_player_cubit.h"
#include "app/core/theme/app_theme.h"
#include "app/my_app.h"
#include "app/routes/app_router.h"
#include "app/screens/settings/settings_style.h"
#include "app/screens/settings/settings_top_bar.h"
#include "app/screens/sheets/track_options_sheet.h"
#include "app/screens/widgets/provided_page.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/screens/settings/settings_view.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/song_tile.h"
#include "app/services/corvane_music_player.h"
#include "app/services/bootstrap.h"

namespace corvane::app {

namespace st = settings_style;

HistoryView::HistoryView(HistoryCubit& history, player::CorvaneMusicPlayer* player, Play play,
                         OpenOptions openOptions, QWidget* parent)
    : QWidget(parent),
      history_(history),
      player_(player),
      play_(std::move(play)),
      openOptions_(std::move(openOptions)) {
  setObjectName(QStringLiteral("historyView"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  bar_ = new SettingsTopBar(textsOf(this).recentsTitle(), textsOf(this).settingsBack(), [this] {
    if (Navigator* navigator = navigatorOf(this)) navigator->pop();
  });
  // The history's clean-up period is set on the storage page.
  storage_ = new IconButton(Glyph::storage, textsOf(this).settingsStorage(),
                            [this] { SettingsView::openPage(this, QStringLiteral("BackupSettings")); },
                            bar_);
  storage_->setObjectName(QStringLiteral("historyStorage"));
  bar_->setActions({storage_});
  column->addWidget(bar_);

  auto* busy = new QProgressBar(this);
  busy->setObjectName(QStringLiteral("historySpinner"));
  busy->setRange(0, 0);
  busy->setTextVisible(false);
  busy->setFixedSize(48, 4);
  busy->setStyleSheet(QStringLiteral("QProgressBar { background: transparent; border: none; }"
                                     "QProgressBar::chunk { background: %1; }")
                          .arg(AppColors::accent.name()));
  spinner_ = busy;
  column->addWidget(busy, 1, Qt::AlignCenter);

  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("historyList"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget();
  auto* centred = new QHBoxLayout(content);
  centred->setContentsMargins(0, 0, 0, 0);
  list_ = new QWidget(content);
  list_->setMaximumWidth(maxBodyWidth);
  rows_ = new QVBoxLayout(list_);
  rows_->setContentsMargins(12, 8, 12, 24);
  rows_->setSpacing(0);
  rows_->addStretch(1);
  centred->addWidget(list_, 1);
  scroll->setWidget(content);
  st::clearScrollBackground(scroll);
  column->addWidget(scroll, 1);
  list_ = scroll;

  connect(&history_, &HistoryCubit::stateChanged, this, &HistoryView::render);
  if (player_) {
    media_ = player_->mediaItem.listen([this](const auto&) { markCurrent(); });
  }
  render();
}

bool HistoryView::showsSpinner() const { return !spinner_->isHidden(); }

QList<SongCardWidget*> HistoryView::rows() const {
  QList<SongCardWidget*> shown;
  for (const auto& tile : tiles_) {
    if (tile) shown << tile.data();
  }
  return shown;
}

void HistoryView::render() {
  const HistoryState& state = history_.state();
  // An empty history is an empty page: no message, no spinner.
  spinner_->setVisible(state.isInitial);
  list_->setVisible(!state.isInitial);
  for (const auto& tile : tiles_) {
    if (tile) tile->deleteLater();
  }
  tiles_.clear();
  if (state.isInitial) return;
  const QList<bridge::Track> tracks = state.tracks;
  for (int i = 0; i < tracks.size(); ++i) {
    SongCardWidget::Options options;
    options.onTap = [this, tracks, i] {
      if (play_) {
        play_(Playlist(tracks, QStringLiteral("History"), PlaylistType::userPlaylist), i);
      }
    };
    const bridge::Track track = tracks[i];
    options.onOptionsTap = [this, track] {
      if (openOptions_) openOptions_(this, track);
    };
    auto* tile = new SongCardWidget(track, options, rows_->parentWidget());
    tile->setObjectName(QStringLiteral("historyRow"));
    rows_->insertWidget(rows_->count() - 1, tile);
    tiles_ << tile;
  }
  markCurrent();
}

void HistoryView::markCurrent() {
  if (!player_) return;
  const auto& current = player_->mediaItem.value();
  for (const auto& tile : tiles_) {
    if (tile) tile->setCurrent(current && tile->track().id() == current->id);
  }
}

QWidget* historyPage() {
  return new ProvidedPage([](StateProviders& providers, QWidget* parent) -> QWidget* {
    // A run without the player (no audio set up) still shows the list.
    blocs::CorvanePlayerCubit* cubit = corvanePlayerCubit();
    auto play = [](const Playlist& playlist, int index) {
      if (auto* cubit = corvanePlayerCubit()) {
        auto loading = cubit->musicPlayer().loadPlaylist(playlist, true, index);
        (void)loading;
      }
    };
    auto options = [](QWidget* where, const bridge::Track& track) {
      showMoreBottomSheet(where, track, TrackSheetOptions{});
    };
    return new HistoryView(providers.historyCubit(), cubit ? &cubit->musicPlayer() : nullptr,
                           play, options, parent);
  });
}

}  // namespace corvane::app
