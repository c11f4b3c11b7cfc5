#pragma once

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/bridge/generated/types.h"
#include "app/core/models/playlist.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace corvane::app {

class CurrentPlaylistCubit;
class IconButton;
class RoundedImage;
class SignBoardWidget;
class TrackListView;

// The creator text of a playlist from its tracks: the first names (more than four stop the
// walk after a track), repeats dropped, joined by ", " and followed by " +".
QString getArtists(const QList<bridge::Track>& tracks);

// The page of one saved playlist: cover, name, count and creator, actions and the tracks,
// loaded page by page while the user scrolls.
class PlaylistView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int pagingDistance = 700;
  static constexpr int wideLayoutWidth = 850;

  PlaylistView(CurrentPlaylistCubit& cubit, std::optional<QString> name,
               QWidget* parent = nullptr);

  void setOnBack(std::function<void()> onBack) { onBack_ = std::move(onBack); }
  // The requested name, once the page asked for a playlist.
  const std::optional<QString>& requestedName() const { return requested_; }
  // Texts shown now, for tests and tools.
  QString titleText() const;
  QString subtitleText() const;
  QString signBoardMessage() const;
  int shownTrackRows() const;
  bool showsListLoader() const;
  QScrollArea* scrollArea() const { return scroll_; }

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
  void checkPaging();
  bool showsRequested() const;

  QPointer<CurrentPlaylistCubit> cubit_;
  std::optional<QString> name_;
  std::optional<QString> requested_;
  bool loadStarted_ = false;
  std::function<void()> onBack_;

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
