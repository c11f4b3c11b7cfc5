#pragma once

// The two horizontal shelves of the home page: one plug-in home section as square cards that
// asks for more near its end, and a list of tracks in columns of track rows.

#include <QList>
#include <QPointer>
#include <QScroller>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/bridge/generated/types.h"
#include "app/screens/explore/home_layout.h"

class QScrollArea;
class QHBoxLayout;
class QLabel;

namespace corvane::app {

class HomeMediaCard;
class ProgressSpinner;
class TrackListView;

class HomeMediaShelf : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 220;
  static constexpr int kLoadMoreDistance = 240;
  static constexpr int kArrowStep = 200;

  HomeMediaShelf(bridge::Section section, QString pluginId, QWidget* parent = nullptr);

  // A rebuild with the section's newest values; appended items keep the cards already shown.
  void update(const bridge::Section& section, bool hasMore, bool isLoadingMore,
              std::function<void()> onLoadMore);
  void setOnOpen(std::function<void(const bridge::MediaItem&)> onOpen) { onOpen_ = std::move(onOpen); }

  const bridge::Section& section() const { return section_; }
  const QString& pluginId() const { return pluginId_; }
  QScrollArea* list() const { return list_; }
  QList<HomeMediaCard*> cards() const;
  bool showsMoreSpinner() const;
  // A section without items says so under its title instead of leaving an empty row.
  bool showsEmptyLine() const;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void maybeLoadMore();

  bridge::Section section_;
  QString pluginId_;
  bool hasMore_ = false;
  bool isLoadingMore_ = false;
  bool loadRequested_ = false;
  std::function<void()> onLoadMore_;
  std::function<void(const bridge::MediaItem&)> onOpen_;
  QScrollArea* list_ = nullptr;
  QHBoxLayout* row_ = nullptr;
  QWidget* spinner_ = nullptr;
  QWidget* rowLine_ = nullptr;
  QLabel* emptyLine_ = nullptr;
  QStringList keys_;
};

class HomeTrackShelf : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 220;
  // How long the list takes to settle on a column after a drag.
  static constexpr int kSnapMs = 300;

  struct Options {
    QString title;
    QList<bridge::Track> tracks;
    HomeMetrics metrics;
    int rowsPerColumn = 3;
    std::function<void()> onTitleTap;
    // The tapped row's position among all the shelf's tracks.
    std::function<void(int index)> onPlay;
    std::function<void(const bridge::Track&)> onOptions;
  };

  explicit HomeTrackShelf(Options options, QWidget* parent = nullptr);

  // Takes the tracks in place: the rows that stay keep their place and the list its scroll.
  void setTracks(const QList<bridge::Track>& tracks);
  void setMetrics(const HomeMetrics& metrics);
  // Marks the rows whose track the player is on.
  void setCurrentId(const std::optional<QString>& id);

  int columnCount() const;
  // The tracks flow top to bottom into columns of `rowsPerColumn` rows, scrolled sideways.
  TrackListView* list() const { return list_; }
  const QString& title() const { return options_.title; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void placeColumns();
  // A drag of the list that ends settles on a column's start.
  void snapToColumn(QScroller::State state);

  Options options_;
  QScroller::State scrollerState_ = QScroller::Inactive;
  TrackListView* list_ = nullptr;
};

}  // namespace corvane::app
