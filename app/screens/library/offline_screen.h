#pragma once

// The page of the offline branch: the downloads under way, then the downloaded tracks with a
// search over them; play, options and removal of a download; the library recovery when there
// is nothing at all.

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "app/blocs/downloader/downloader_cubit.h"
#include "app/core/models/playlist.h"
#include "app/core/streams/streams.h"
#include "app/core/models/media_item.h"

class QLabel;
class QLineEdit;
class QStackedWidget;
class QVBoxLayout;

namespace corvane::app {

namespace l10n {
class AppLocalizations;
}
namespace player {
class CorvaneMusicPlayer;
}
class DownloadingCardWidget;
class IconButton;
class TrackListView;

class OfflineScreen : public QWidget {
  Q_OBJECT
 public:
  struct Hooks {
    // Hands the playlist to the player, starting at `index`; throws when the player refuses.
    std::function<QCoro::Task<>(Playlist, int index)> play;
    // Recovers playlist entries and download records from a retained library.
    std::function<void(QWidget* context)> recoverLibrary;
    // Opens the options of a track; the app's options sheet without it.
    std::function<void(QWidget* anchor, const bridge::Track&)> options;
    // The player whose current track's download is not deleted; the app's when null.
    player::CorvaneMusicPlayer* player = nullptr;
  };

  OfflineScreen(DownloaderCubit& downloader, Hooks hooks, QWidget* parent = nullptr);
  ~OfflineScreen() override;

  // Whether the track's title, a space and its artists joined by ", ", in lower case, contain
  // the query (already lower case, untrimmed).
  static bool matches(const bridge::Track& track, const QString& lowerQuery);

  bool isSearchOpen() const { return searchOpen_; }
  void setSearchOpen(bool open);
  QLineEdit* searchField() const { return searchField_; }
  IconButton* refreshButton() const { return refresh_; }
  IconButton* searchToggle() const { return searchToggle_; }
  // The downloaded tracks shown now.
  QList<bridge::Track> shownTracks() const;
  QList<DownloadingCardWidget*> downloadingCards() const;
  // The downloaded tracks' rows, filtered by the search in place.
  TrackListView* trackList() const { return list_; }
  // The empty notice's recovery button, while it is shown.
  QWidget* recoveryButton() const { return recovery_; }
  // Plays the downloaded list from the track with that id; what a tap on its row does.
  QCoro::Task<> playTrack(QString trackId);
  // Marks the row of the player's current track, following the player.
  void followMediaItem(const ValueStream<std::optional<platform::MediaItem>>& item);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  const l10n::AppLocalizations& texts() const;
  void onState(const DownloaderState& state);
  void rebuildHeader();
  void rebuildBody();
  void rebuildCards();
  void openOptions(const bridge::Track& track);

  DownloaderCubit& downloader_;
  Hooks hooks_;
  Subscription subscription_;
  Subscription mediaSubscription_;
  bool searchOpen_ = false;
  QList<DownloadProgress> shownActive_;

  QStackedWidget* titleStack_ = nullptr;
  QLabel* title_ = nullptr;
  QLineEdit* searchField_ = nullptr;
  IconButton* refresh_ = nullptr;
  IconButton* searchToggle_ = nullptr;
  QStackedWidget* body_ = nullptr;
  QWidget* listPage_ = nullptr;
  QWidget* cardsHost_ = nullptr;
  QVBoxLayout* cardsLayout_ = nullptr;
  TrackListView* list_ = nullptr;
  QPointer<QWidget> recovery_;
  QLabel* emptyTitle_ = nullptr;
};

}  // namespace corvane::app
