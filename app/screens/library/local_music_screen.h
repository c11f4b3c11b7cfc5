#pragma once

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/blocs/local_music/local_music_cubit.h"
#include "app/core/models/playlist.h"
#include "app/core/streams/streams.h"
#include "app/core/models/media_item.h"
#include "app/plugins/utils/async_utils.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace corvane::app {

namespace l10n {
class AppLocalizations;
}

class TrackListView;

// What the delete confirmation closes with: the choice of not being asked again.
struct DeleteResult {
  bool dontAskAgain = false;
};

// Asks before a local file is deleted from the disk; lists the user's playlists that lose the
// track too. The content of a modal route on the dialog kit's surface.
class DeleteConfirmDialog : public QWidget {
  Q_OBJECT
 public:
  DeleteConfirmDialog(const QString& title, const QStringList& playlists,
                      QWidget* parent = nullptr);
  // The choice once the delete button closed it; none for cancel or a dismissed barrier.
  std::optional<DeleteResult> deleteResult() const { return result_; }
  QCheckBox* dontAskAgain() const { return dontAsk_; }

 Q_SIGNALS:
  void decided(std::optional<DeleteResult> result);

 private:
  void close(std::optional<DeleteResult> result);
  QCheckBox* dontAsk_ = nullptr;
  std::optional<DeleteResult> result_;
};

// The page of the local music branch: the tracks found in the music folders, the folders, and
// rescan, add and remove folder, search, play and delete-from-disk.
class LocalMusicScreen : public QWidget {
  Q_OBJECT
 public:
  // Hands the shown list to the player: `index` to start at (none: the first), and shuffling.
  using PlayHandler = std::function<void(const Playlist&, int index, bool shuffling)>;
  // Opens the track options with a delete entry that runs `onDelete`.
  using OptionsHandler =
      std::function<void(QWidget* anchor, const bridge::Track&, std::function<void()> onDelete)>;

  LocalMusicScreen(LocalMusicCubit& cubit, PlayHandler play, OptionsHandler options = {},
                   QWidget* parent = nullptr);
  ~LocalMusicScreen() override;

  // The path with forward slashes, cut to "..." and its last 35 characters beyond 38.
  static QString compactPath(const QString& path);
  // Whether the track's title, album title or an artist's name contains the query.
  static bool matches(const bridge::Track& track, const QString& lowerQuery);

  bool isSearchOpen() const { return searchOpen_; }
  void setSearchOpen(bool open);
  QLineEdit* searchField() const { return searchField_; }
  // The tracks the list shows now.
  QList<bridge::Track> shownTracks() const;
  // The list of tracks; one view for the page's life, whatever is searched.
  TrackListView* trackList() const { return list_; }
  // Marks the row of the player's current track, following the player.
  void followMediaItem(const ValueStream<std::optional<platform::MediaItem>>& item);
  // The delete flow of one track; ends when the track is deleted or the flow stopped.
  QCoro::Task<> handleDelete(bridge::Track track);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  const l10n::AppLocalizations& texts() const;
  void onState(const LocalMusicState& state);
  void refilter();
  void rebuild();
  void rebuildHeader();
  QWidget* buildLoaded();
  void fillLoaded(const LocalMusicLoaded& loaded);
  void rebuildFolders(const QStringList& folders);
  void rebuildSummary(const LocalMusicLoaded& loaded);
  QWidget* buildFolderChip(const QString& folder);
  void openOptions(int shownRow, const QRect& anchor);
  void play(std::optional<int> index, bool shuffling);

  LocalMusicCubit& cubit_;
  PlayHandler play_;
  OptionsHandler options_;
  Subscription subscription_;
  Subscription mediaSubscription_;
  bool searchOpen_ = false;

  QStackedWidget* titleStack_ = nullptr;
  QLabel* title_ = nullptr;
  QLineEdit* searchField_ = nullptr;
  QToolButton* rescan_ = nullptr;
  QToolButton* addFolder_ = nullptr;
  QToolButton* searchToggle_ = nullptr;
  QVBoxLayout* bodyLayout_ = nullptr;
  QPointer<QWidget> body_;
  // The loaded page's parts. The list stays; folders and the summary line are rebuilt when
  // they change, which is rare and cheap beside the rows.
  TrackListView* list_ = nullptr;
  QWidget* foldersHost_ = nullptr;
  QVBoxLayout* loadedLayout_ = nullptr;
  QPointer<QWidget> summary_;
  QPointer<QLabel> count_;
  // What the summary line was built for: tracks at all, any shown; -1 before the first build.
  int summaryKind_ = -1;
  QPointer<QWidget> notice_;
  QStringList shownFolders_;
  bool foldersShown_ = false;
};

}  // namespace corvane::app
