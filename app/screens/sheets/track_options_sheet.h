#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "app/bridge/generated/types.h"
#include "app/screens/sheets/sheet_kit.h"

class QVBoxLayout;

namespace corvane::app {

class Navigator;
class SheetTile;

// Which entries a caller offers. The caller learns nothing of the choice except through
// `onDelete`.
struct TrackSheetOptions {
  bool showSinglePlay = false;
  bool showPlayNext = true;
  bool showAddToQueue = true;
  bool showDelete = false;
  std::function<void()> onDelete;
  // Run before the sheet opens a page on the shell (the song's information), so a caller shown
  // over the shell (the full player) makes room for it first.
  std::function<void()> stepAside;
};

// Opens the options of `track` at the bottom of `context`'s window and returns at once.
void showMoreBottomSheet(QWidget* context, bridge::Track track, TrackSheetOptions options = {});

// The actions on one track: play it alone, next or last in the queue, like it, add it to a
// playlist, refresh its details, download, share or open it, and, where the caller allows,
// delete it. Each one closes the sheet first.
class TrackOptionsBottomSheet : public QWidget {
  Q_OBJECT
 public:
  TrackOptionsBottomSheet(bridge::Track track, TrackSheetOptions options, SheetHolders holders,
                          QWidget* caller, QWidget* parent = nullptr);

  const bridge::Track& track() const { return track_; }
  // The labels of the entries, top to bottom: the action row first.
  QStringList labels() const;
  // The entry with that label, or null.
  QWidget* entry(const QString& label) const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void addActionRow(QVBoxLayout* list);
  void addTiles(QVBoxLayout* list);
  void refreshDownloadTile();
  void playAlone();
  void playNext();
  void addToQueue();
  void like();
  void addToPlaylist();
  void smartReplace();
  void refreshMetadata();
  void share();
  void openOriginalLink();

  bridge::Track track_;
  TrackSheetOptions options_;
  SheetHolders holders_;
  QPointer<QWidget> caller_;
  // Where the sheet's pages open: the navigator the caller is shown in, while it lasts.
  QPointer<Navigator> navigator_;
  QList<QWidget*> entries_;
  SheetTile* download_ = nullptr;
  QWidget* content_ = nullptr;
};

}  // namespace corvane::app
