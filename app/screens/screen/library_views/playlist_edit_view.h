#pragma once

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "app/bridge/generated/types.h"

class QScrollArea;

namespace corvane::app {

class CurrentPlaylistCubit;
class LibraryTrackRow;

// The reorderable track list: rows 70 px high, each dragged only by its handle.
class SliverPlaylistItems : public QWidget {
  Q_OBJECT
 public:
  static constexpr int rowHeight = 70;

  SliverPlaylistItems(QList<bridge::Track> tracks,
                      std::function<void(QList<bridge::Track>)> onReordered,
                      QWidget* parent = nullptr);
  // A new list from the page; taken only when its length differs.
  void setTracks(const QList<bridge::Track>& tracks);
  const QList<bridge::Track>& tracks() const { return tracks_; }
  // Moves the track at `from` to `to`, given before the removal.
  void moveTrack(int from, int to);
  // The rectangle of row `index`'s drag handle, in this widget.
  QRect handleRect(int index) const;
  static QList<bridge::Track> reordered(QList<bridge::Track> tracks, int from, int to);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuildRows();
  void placeRows();
  int dropIndexAt(int y) const;

  QList<bridge::Track> tracks_;
  std::function<void(QList<bridge::Track>)> onReordered_;
  QList<LibraryTrackRow*> rows_;
  int dragging_ = -1;
  int dragOffset_ = 0;
  int dragY_ = 0;
};

// Puts the tracks of the open saved playlist into a new order and saves it.
class PlaylistEditView : public QWidget {
  Q_OBJECT
 public:
  explicit PlaylistEditView(CurrentPlaylistCubit& cubit, QWidget* parent = nullptr);

  // What closing the page does; the router's pop once the page is routed.
  void setOnClose(std::function<void()> onClose) { onClose_ = std::move(onClose); }
  const QList<bridge::Track>& workingList() const { return working_; }
  bool isInitialised() const { return initialised_; }
  SliverPlaylistItems* items() const { return items_; }
  QCoro::Task<> save();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild();

  QPointer<CurrentPlaylistCubit> cubit_;
  std::function<void()> onClose_;
  QList<bridge::Track> working_;
  bool initialised_ = false;
  QWidget* content_ = nullptr;
  SliverPlaylistItems* items_ = nullptr;
};

}  // namespace corvane::app
