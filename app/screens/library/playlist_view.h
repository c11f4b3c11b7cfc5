#pragma once

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/blocs/current_playlist/current_playlist_cubit.h"
#include "app/bridge/generated/types.h"
#include "app/core/models/playlist.h"
#include "app/core/streams/streams.h"
#include "app/screens/library/playlist_playback.h"
#include "app/utils/pallete_generator.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace corvane::app {

class DownloaderCubit;
class IconButton;
class PageBackdrop;
class PlayPauseButton;
class RoundedImage;
class SignBoardWidget;
class TrackListView;

// The creator text of a playlist from its tracks: the first names (more than four stop the
// walk after a track), repeats dropped, joined by ", " and followed by " +".
QString getArtists(const QList<bridge::Track>& tracks);

// The information dialog's colours from the cover's palette: (background, text).
std::pair<QColor, QColor> playlistInfoColors(const std::optional<ColorPalette>& palette);

// The information dialog of the state's playlist over `context`'s window; completes when it
// closes.
QCoro::Task<> showPlaylistInfo(QWidget* context, CurrentPlaylistState state, QColor background,
                               QColor text);

// The dialog itself: the name, then one row per figure.
class PlaylistInfoDialog : public QWidget {
  Q_OBJECT
 public:
  PlaylistInfoDialog(const CurrentPlaylistState& state, QColor background, QColor text,
                     QWidget* parent = nullptr);
  // (label, value) of every row, in order.
  QList<std::pair<QString, QString>> rows() const { return rows_; }
  QString titleText() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor background_;
  QList<std::pair<QString, QString>> rows_;
  QLabel* title_ = nullptr;
  QWidget* body_ = nullptr;
};

// The progress of adding a whole playlist to the download queue: it starts one download per
// track, a short pause apart, and closes after the last.
class DownloadQueueDialog : public QWidget {
  Q_OBJECT
 public:
  static constexpr int stepMs = 100;

  DownloadQueueDialog(QList<bridge::Track> tracks, std::function<void(const bridge::Track&)> start,
                      QWidget* parent = nullptr);
  int index() const { return index_; }
  QString countText() const;
  QString currentTitle() const;
  QSize sizeHint() const override;

 Q_SIGNALS:
  // After each step is shown: (index, title) of the track being queued.
  void stepped(int index, const QString& title);
  void finished();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void step();

  QList<bridge::Track> tracks_;
  std::function<void(const bridge::Track&)> start_;
  int index_ = 0;
  QString title_;
  bool started_ = false;
  QLabel* count_ = nullptr;
  QLabel* current_ = nullptr;
  QWidget* bar_ = nullptr;
};

// The page of one saved playlist: cover, name, count and creator, actions and the tracks,
// loaded page by page while the user scrolls.
class PlaylistView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int pagingDistance = 700;
  static constexpr int wideLayoutWidth = 850;

  PlaylistView(CurrentPlaylistCubit& cubit, std::optional<QString> name,
               QWidget* parent = nullptr, PlaylistPlayback playback = PlaylistPlayback::of(nullptr));

  void setOnBack(std::function<void()> onBack) { onBack_ = std::move(onBack); }
  // The downloader whose queue the download-all action fills and whose downloaded tracks it
  // checks; `start` replaces how one track is queued (tests watch it).
  void setDownloader(DownloaderCubit* downloader);
  void setDownloadStarter(std::function<void(const bridge::Track&)> start) {
    startDownload_ = std::move(start);
  }
  // The requested name, once the page asked for a playlist.
  const std::optional<QString>& requestedName() const { return requested_; }
  // Texts shown now, for tests and tools.
  QString titleText() const;
  QString subtitleText() const;
  QString signBoardMessage() const;
  int shownTrackRows() const;
  bool showsListLoader() const;
  QScrollArea* scrollArea() const { return scroll_; }
  bool isWide() const { return wide_; }
  bool showsAllDownloaded() const { return allDownloaded_; }
  // The action row's buttons, by their tooltips.
  QWidget* actionButton(const QString& tooltip) const;
  PlayPauseButton* playButton() const { return play_; }

  void showInfo();
  // Asks, then adds every track of the playlist to the download queue.
  QCoro::Task<> downloadAll();

  // The whole playlist for playing, once every page is loaded; none when it is empty.
  QCoro::Task<std::optional<Playlist>> fullPlaylist();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QCoro::Task<> load(QString name);
  void rebuild();
  void rebuildHeader();
  void rebuildList();
  void rebuildActions();
  void rebuildDownload();
  void applyLayout();
  void checkPaging();
  bool showsRequested() const;
  // The playlist's name in the header: the requested one until the holder holds it.
  QString shownName() const;
  // Whether the player plays this playlist's queue: the button shows pause then, else play.
  bool playsThis() const;
  void showPlaying();

  QPointer<CurrentPlaylistCubit> cubit_;
  std::optional<QString> name_;
  std::optional<QString> requested_;
  bool loadStarted_ = false;
  std::function<void()> onBack_;
  QPointer<DownloaderCubit> downloader_;
  std::function<void(const bridge::Track&)> startDownload_;
  QMetaObject::Connection downloaderConnection_;
  PlaylistPlayback playback_;
  Subscription queueSubscription_;
  Subscription currentSubscription_;
  bool wide_ = false;
  bool allDownloaded_ = false;
  // The player's last (queue title, playing flag).
  QString queueTitle_;
  bool queuePlaying_ = false;

  PageBackdrop* backdrop_ = nullptr;
  QWidget* leftPanel_ = nullptr;
  QWidget* rightPanel_ = nullptr;
  QWidget* header_ = nullptr;
  QVBoxLayout* bodyColumn_ = nullptr;
  QList<QWidget*> actions_;
  IconButton* shuffle_ = nullptr;
  // The old row's buttons go later; these are the ones shown.
  QPointer<QWidget> downloadSlot_;
  IconButton* download_ = nullptr;
  PlayPauseButton* play_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* body_ = nullptr;
  QVBoxLayout* listLayout_ = nullptr;
  QWidget* listHost_ = nullptr;
  TrackListView* list_ = nullptr;
  QWidget* loaderHost_ = nullptr;
  QVBoxLayout* loaderLayout_ = nullptr;
  RoundedImage* cover_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* subtitle_ = nullptr;
  SignBoardWidget* signBoard_ = nullptr;
  QWidget* loader_ = nullptr;
  int rows_ = 0;
  QString coverUrl_;
};

}  // namespace corvane::app
