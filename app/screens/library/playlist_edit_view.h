#pragma once

#include <QCoroTask>
#include <QList>
#include <QListView>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/bridge/generated/types.h"
#include "app/core/streams/streams.h"
#include "app/screens/widgets/library_track_row.h"
#include "app/screens/widgets/track_list_model.h"

class QTimer;

namespace corvane::app {

class CurrentPlaylistCubit;
class SettingsTopBar;

// The reorderable track list through model/view: the tracks in a TrackListModel, each row
// painted by the library's track delegate with a drag handle at its end. A row is dragged only
// by its handle; the other rows make room as it passes, each pass one row move of the model.
class SliverPlaylistItems : public QListView {
  Q_OBJECT
 public:
  static constexpr int rowHeight = 70;
  // The dragged row rises to this elevation over liftMs.
  static constexpr int liftedElevation = 6;
  static constexpr int liftMs = 200;

  SliverPlaylistItems(QList<bridge::Track> tracks,
                      std::function<void(QList<bridge::Track>)> onReordered,
                      QWidget* parent = nullptr);
  // A new list from the page; taken only when its length differs.
  void setTracks(const QList<bridge::Track>& tracks);
  const QList<bridge::Track>& tracks() const { return model_.tracks(); }
  const TrackListModel& tracksModel() const { return model_; }
  // Marks the player's track.
  void setCurrentTrackId(const QString& id) { model_.setCurrentTrackId(id); }
  // Moves the track at `from` to `to`, given before the removal.
  void moveTrack(int from, int to);
  // The rectangle of row `index`'s drag handle, in the viewport.
  QRect handleRect(int index) const;
  // The row being dragged, or -1.
  int draggedRow() const { return dragged_.isValid() ? dragged_.row() : -1; }
  // How far the dragged row has risen, 0 (resting) to 1 (lifted); 0 without a drag.
  qreal liftProgress() const;
  static QList<bridge::Track> reordered(QList<bridge::Track> tracks, int from, int to);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  // Moves the dragged row under the pointer at viewport height `y`.
  void followPointer(int y);
  void autoScroll();
  void endDrag();

  TrackListModel model_;
  std::unique_ptr<LibraryTrackDelegate> delegate_;
  std::function<void(QList<bridge::Track>)> onReordered_;
  QPersistentModelIndex dragged_;
  QStringList orderAtPress_;
  int grabOffset_ = 0;  // where in its row the handle was taken
  int pointerY_ = 0;
  QTimer* scroller_;
  QVariantAnimation lift_;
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
  QString currentId_;
  Subscription currentSubscription_;
  std::function<void()> onClose_;
  QList<bridge::Track> working_;
  bool initialised_ = false;
  SettingsTopBar* bar_;
  QWidget* content_ = nullptr;
  SliverPlaylistItems* items_ = nullptr;
};

}  // namespace corvane::app
