#pragma once

#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>

#include "app/blocs/library/library_items_cubit.h"
#include "app/blocs/library/library_search_cubit.h"
#include "app/core/streams/streams.h"
#include "app/screens/library/playlist_playback.h"
#include "app/screens/widgets/clickable.h"

class QGraphicsOpacityEffect;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace corvane::app {

class ContentImportCubit;
class IconButton;
class ProgressSpinner;
class TrackListView;

// One entry of the library list; a click, Enter or Space opens it, holding the press opens the
// long-press action instead.
class LibItemCard : public Clickable {
  Q_OBJECT
 public:
  static constexpr int rowHeight = 80;
  static constexpr int longPressMs = 500;

  LibItemCard(const PlaylistItemProperties& entry, std::function<void()> onTap,
              QWidget* parent = nullptr);
  const PlaylistItemProperties& entry() const { return entry_; }
  void tap() {
    if (onTap_) onTap_();
  }
  void setOnLongPress(std::function<void()> onLongPress) { onLongPress_ = std::move(onLongPress); }
  void longPress();
  // The mark of a user playlist that the player's queue was loaded from.
  void setPlaying(bool playing);
  bool showsPlaying() const { return playing_; }
  // Room kept free at the right end (the options button or the drag handle).
  void setTrailingRoom(int pixels);

 protected:
  void paintContent(QPainter& painter) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  PlaylistItemProperties entry_;
  std::function<void()> onTap_;
  std::function<void()> onLongPress_;
  QTimer pressTimer_;
  QPoint pressAt_;
  bool longPressed_ = false;
  bool playing_ = false;
  int trailing_ = 60;
};

// Where a dropped entry lands: pinned entries stay in the top block and unpinned ones below it.
// `to` is in the list's coordinates before the removal, as the list reports it and as
// `LibraryItemsCubit::reorderLibrary` takes it.
int libraryDropTarget(const QList<PlaylistItemProperties>& shown, int from, int to);

// The entries in reorder mode: every row is dragged as soon as the pointer moves on it, into
// the position the pointer leaves it at.
class LibraryReorderList : public QWidget {
  Q_OBJECT
 public:
  static constexpr int handleWidth = 48;

  // The dragged row rises over 200 ms: a little larger, on a lighter surface, over a shadow.
  static constexpr qreal liftedScale = 1.02;

  LibraryReorderList(const QList<PlaylistItemProperties>& entries,
                     std::function<void(int from, int to)> onDrop, QWidget* parent = nullptr);
  ~LibraryReorderList() override;
  QList<LibItemCard*> cards() const { return cards_; }
  QRect handleRect(int row) const;
  bool isDragging() const { return dragged_ >= 0; }
  QSize sizeHint() const override;
  // The raised picture of the dragged row while a drag lasts, else null; how far it has risen
  // (0 flat .. 1 raised).
  QWidget* liftedRow() const;
  qreal lift() const { return lift_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // The row the dragged one would take now, after its removal.
  int slotAt(int y) const;
  void place();
  void autoScroll();
  void raiseDragged();
  void settleDragged();

  QList<LibItemCard*> cards_;
  std::function<void(int, int)> onDrop_;
  int pressed_ = -1;
  int dragged_ = -1;
  int grabOffset_ = 0;
  int dragY_ = 0;
  QPoint pressAt_;
  QTimer scrollTimer_;
  // Laid over the page's scroll area, so the raised row may grow past the list's sides.
  QPointer<QWidget> lifted_;
  qreal lift_ = 0;
  QVariantAnimation rise_;
};

// The root page of the library branch: the library's entries as cards, searched together with
// the library's tracks, created and imported from its header.
class LibraryScreen : public QWidget {
  Q_OBJECT
 public:
  // How the page navigates: pushing a named route with query parameters and an extra value.
  using PushNamed =
      std::function<void(const QString& name, const QMap<QString, QString>& query, QVariant extra)>;

  static constexpr int headerHeight = 56;
  static constexpr std::chrono::milliseconds headerFadeDuration{180};

  LibraryScreen(LibraryItemsCubit& library, ContentImportCubit* import, PushNamed push,
                QWidget* parent = nullptr, PlaylistPlayback playback = PlaylistPlayback::of(nullptr));
  ~LibraryScreen() override;

  // How saved albums, artists and online playlists open their plug-in's page: the route name,
  // the query ("pluginId", "id", "title") and the stored summary. Without it they open nothing.
  void setOpenItemPage(PushNamed open) { openItemPage_ = std::move(open); }

  LibrarySearchCubit& searchCubit() { return *search_; }
  bool isSearchOpen() const { return searchOpen_; }
  void openSearch();
  void closeSearch();
  QLineEdit* searchField() const { return field_; }
  // What the list shows now.
  QStringList shownTitles() const;
  QStringList songHitTitles() const;
  QString signBoardMessage() const;
  void openEntry(const PlaylistItemProperties& entry);
  void openImport();
  // Plays the library's playlist that holds the hit, from the hit's track.
  void playSongHit(const SongSearchResult& hit);

  bool isReordering() const { return reordering_; }
  void enterReorder();
  void exitReorder();
  // The reorder list while it is shown, else null.
  LibraryReorderList* reorderList() const { return reorderList_; }
  QList<LibItemCard*> cards() const { return cards_; }
  QString reorderHintText() const;
  QWidget* doneButton() const { return done_; }
  // The hint over the reorder list, as tall as it has opened.
  QWidget* reorderHint() const { return hint_; }
  // The header's buttons (search, create, import), cross-faded with the Done button.
  QWidget* headerButtons() const { return headerButtons_; }
  // The header and search bar over the list; `headerOffset` is how far it has scrolled away.
  QWidget* header() const { return top_; }
  int headerOffset() const { return headerHidden_; }
  QWidget* searchBar() const { return searchBar_; }
  QScrollArea* scrollArea() const { return scroll_; }
  // The library's tracks that match the search, one row each.
  TrackListView* songHitList() const { return hits_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void buildList();
  void rebuild();
  // Puts what `make` makes in place of the lists, unless the status named `key` is there
  // already; an empty key and no maker show the lists.
  void showStatus(const QString& key, const std::function<QWidget*()>& make,
                  Qt::Alignment alignment = {});
  void showEntries(const QList<PlaylistItemProperties>& shown, bool success);
  void settleList();
  void fadeHeaderTo(bool reorder);
  // 0: the header's buttons, 1: the Done button, between: both, cross-fading.
  void showHeaderGroups(qreal reorderShown);
  void settleHeaderGroups();
  void placeHeader();
  int headerGroupHeight() const;
  void onSearchChanged();
  void openOptions(const PlaylistItemProperties& entry);
  void markPlaying();

  QPointer<LibraryItemsCubit> library_;
  QPointer<ContentImportCubit> import_;
  PushNamed push_;
  PushNamed openItemPage_;
  PlaylistPlayback playback_;
  std::unique_ptr<LibrarySearchCubit> search_;
  bool searchOpen_ = false;
  bool reordering_ = false;
  QString query_;
  QString queueTitle_;
  Subscription queueSubscription_;
  Subscription currentSubscription_;

  QWidget* top_ = nullptr;
  int headerHidden_ = 0;
  int lastScroll_ = 0;
  QVariantAnimation* headerFade_ = nullptr;
  QGraphicsOpacityEffect* buttonsOpacity_ = nullptr;
  QGraphicsOpacityEffect* doneOpacity_ = nullptr;
  qreal reorderShown_ = 0.0;
  QWidget* searchBar_ = nullptr;
  QLineEdit* field_ = nullptr;
  IconButton* searchToggle_ = nullptr;
  QWidget* headerButtons_ = nullptr;
  QWidget* done_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* host_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  QWidget* headerSpace_ = nullptr;
  ProgressSpinner* searchSpinner_ = nullptr;
  QWidget* statusBox_ = nullptr;
  QString statusKey_;
  TrackListView* hits_ = nullptr;
  QWidget* reorderBox_ = nullptr;
  QWidget* entriesBox_ = nullptr;
  QVBoxLayout* entries_ = nullptr;
  LibraryReorderList* reorderList_ = nullptr;
  QWidget* hint_ = nullptr;
  QList<LibItemCard*> cards_;
  QList<SongSearchResult> shownHits_;
  QString signBoard_;
};

}  // namespace corvane::app
