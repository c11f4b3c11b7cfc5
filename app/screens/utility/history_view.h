#pragma once

#include <QWidget>
#include <functional>

#include "app/blocs/history/history_cubit.h"
#include "app/core/models/playlist.h"
#include "app/core/streams/streams.h"

namespace corvane::app {

class SettingsTopBar;
class IconButton;
class TrackListView;
namespace player {
class CorvaneMusicPlayer;
}

// Every track played, each once, the latest play first; a tap plays the whole list from there.
// The list belongs to the app's history holder: this page only shows it.
class HistoryView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int maxBodyWidth = 800;
  // Hands the list to the player, starting at `index`.
  using Play = std::function<void(const Playlist& playlist, int index)>;
  using OpenOptions = std::function<void(QWidget* where, const bridge::Track& track)>;

  HistoryView(HistoryCubit& history, player::CorvaneMusicPlayer* player, Play play,
              OpenOptions openOptions, QWidget* parent = nullptr);

  SettingsTopBar* topBar() const { return bar_; }
  bool showsSpinner() const;
  // Opens the storage page, where the history's clean-up period is set.
  IconButton* storageButton() const { return storage_; }
  // The rows, one per track; updated in place as the history changes.
  TrackListView* list() const { return list_; }

 private:
  void render();
  void markCurrent();

  HistoryCubit& history_;
  player::CorvaneMusicPlayer* player_;
  Play play_;
  OpenOptions openOptions_;
  Subscription media_;
  SettingsTopBar* bar_;
  QWidget* spinner_;
  QWidget* body_;
  TrackListView* list_;
  IconButton* storage_;
};

// The routed page of the play history, with the app's history and player.
QWidget* historyPage();

}  // namespace corvane::app
