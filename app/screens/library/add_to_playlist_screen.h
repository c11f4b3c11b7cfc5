#pragma once

#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/blocs/library/library_items_cubit.h"

class QLineEdit;
class QListView;
class QVBoxLayout;

namespace corvane::app {

class AddToPlaylistCubit;
class AvatarStack;
class PlaylistToggleModel;
class PlaylistFilterProxy;
class PlaylistToggleList;

// Where the stacked avatars of the containing playlists sit in a content column `width` wide.
struct AvatarStackLayout {
  int fit = 0;           // slots used
  int shownEntries = 0;  // entry circles
  int hidden = 0;        // entries behind the overflow circle (0: no overflow circle)
  qreal start = 0;       // x of the first circle
  // x of the circle in that slot; the overflow circle sits a little apart from the last one.
  qreal entryLeft(int slot) const { return start + 20 * slot; }
  qreal overflowLeft() const { return entryLeft(fit - 1) + 8; }
  static AvatarStackLayout compute(qreal width, int count);
};

// The user playlists a track can be added to, each with a mark for whether it holds the track;
// a tap adds or removes it at once.
class AddToPlaylistScreen : public QWidget {
  Q_OBJECT
 public:
  AddToPlaylistScreen(AddToPlaylistCubit& track, LibraryItemsCubit& library,
                      QWidget* parent = nullptr);
  ~AddToPlaylistScreen() override;

  // What the back button does; the router's pop once the page is routed.
  void setOnBack(std::function<void()> onBack) { onBack_ = std::move(onBack); }

  // The user playlists shown for the query, sorted by lower-cased title.
  static QList<PlaylistItemProperties> filterPlaylists(const QList<PlaylistItemProperties>& all,
                                                       const QString& query);

  const QString& query() const { return query_; }
  const QSet<QString>& containing() const { return containing_; }
  const QSet<QString>& pending() const { return pending_; }
  QLineEdit* searchField() const { return search_; }
  // The entries of the playlist rows, top to bottom.
  QList<PlaylistItemProperties> rowEntries() const;
  // The list of the create row and the playlist rows (one model row each, no widget per row),
  // or null while no track is remembered.
  QListView* playlistList() const;
  // Whether the row that creates a playlist is shown (not while the list is empty).
  bool hasCreateRow() const;
  // Viewport rectangles of the create row and of a playlist's row (empty when not shown).
  QRect createRowRect() const;
  QRect rowRect(const QString& title) const;
  // The entries of the avatar section, in paint order reversed (first on top).
  QList<PlaylistItemProperties> avatarEntries() const;
  // The message shown instead of the list, or empty.
  QString signBoardMessage() const;

  QCoro::Task<> toggleSongInPlaylist(PlaylistItemProperties entry);

 protected:
  void paintEvent(QPaintEvent* event) override;
  // A page kept by the router is shown anew for every opening: the marks are read again.
  void showEvent(QShowEvent* event) override;

 private:
  QCoro::Task<> loadSongPlaylists();
  void onSearchChanged();
  void rebuildBody();
  void rebuildList();
  void refreshMarks();
  void activateRow(int shownRow);
  void refreshAvatars();
  void openCreateDialog();

  QPointer<AddToPlaylistCubit> trackCubit_;
  QPointer<LibraryItemsCubit> library_;
  std::function<void()> onBack_;
  QString query_;
  QSet<QString> containing_;
  QSet<QString> pending_;

  QWidget* column_;
  QWidget* songCard_ = nullptr;
  AvatarStack* avatars_ = nullptr;
  QWidget* searchBar_ = nullptr;
  QLineEdit* search_ = nullptr;
  std::unique_ptr<PlaylistToggleModel> model_;
  std::unique_ptr<PlaylistFilterProxy> proxy_;
  PlaylistToggleList* list_ = nullptr;
  QWidget* spinner_ = nullptr;
  bool shownBefore_ = false;
  QWidget* signBoard_ = nullptr;
  QWidget* noTrack_ = nullptr;
};

}  // namespace corvane::app
