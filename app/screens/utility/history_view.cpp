#include "app/screens/utility/history_view.h"

#include <QVBoxLayout>

#include "app/blocs/media_player/corvane_player_cubit.h"
#include "app/core/theme/app_theme.h"
#include "app/core/theme/progress_spinner.h"
#include "app/blocs/state_providers.h"
#include "app/navigation/navigator.h"
#include "app/screens/settings/settings_top_bar.h"
#include "app/screens/sheets/track_options_sheet.h"
#include "app/screens/widgets/provided_page.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/screens/settings/settings_view.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/page_scaffold.h"
#include "app/screens/widgets/track_list_view.h"
#include "app/services/corvane_music_player.h"
#include "app/services/bootstrap.h"

namespace corvane::app {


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

  spinner_ = new ProgressSpinner(AppColors::accent, 32, 3, this);
  spinner_->setObjectName(QStringLiteral("historySpinner"));
  column->addWidget(spinner_, 1, Qt::AlignCenter);

  // The list scrolls itself; the page only centres it.
  body_ = new QWidget(this);
  body_->setObjectName(QStringLiteral("historyList"));
  auto* rows = centredColumn(body_, maxBodyWidth,
                             QMargins(AppSpacing::m, AppSpacing::s, AppSpacing::m, 0));
  list_ = new TrackListView({.numbered = false, .moreButton = true},
                            TrackListModel::Subtitle::artistsAndAlbum, rows->parentWidget());
  list_->setObjectName(QStringLiteral("historyRows"));
  list_->setTrailingSpace(AppSpacing::xl);
  rows->addWidget(list_);
  column->addWidget(body_, 1);
  connect(list_, &TrackListView::trackActivated, this, [this](int row) {
    if (play_) {
      play_(Playlist(list_->tracks().tracks(), QStringLiteral("History"),
                     PlaylistType::userPlaylist),
            row);
    }
  });
  connect(list_, &TrackListView::optionsRequested, this, [this](int row, const QRect&) {
    if (openOptions_) openOptions_(this, list_->shownTrack(row));
  });

  connect(&history_, &HistoryCubit::stateChanged, this, &HistoryView::render);
  if (player_) {
    media_ = player_->mediaItem.listen([this](const auto&) { markCurrent(); });
  }
  render();
}

bool HistoryView::showsSpinner() const { return !spinner_->isHidden(); }

void HistoryView::render() {
  const HistoryState& state = history_.state();
  // An empty history is an empty page: no message, no spinner.
  spinner_->setVisible(state.isInitial);
  body_->setVisible(!state.isInitial);
  if (state.isInitial) return;
  list_->tracks().setTracks(state.tracks);
  markCurrent();
}

void HistoryView::markCurrent() {
  if (!player_) return;
  const auto& current = player_->mediaItem.value();
  list_->tracks().setCurrentTrackId(current ? current->id : QString());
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
