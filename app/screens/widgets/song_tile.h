#pragma once

#include <QPointer>
#include <QTimer>
#include <functional>
#include <optional>

#include "app/bridge/generated/types.h"
#include "app/core/streams/streams.h"
#include "app/screens/browse/browse_services.h"
#include "app/screens/widgets/clickable.h"
#include "app/screens/widgets/track_list_model.h"

namespace corvane::app {

namespace l10n {
class AppLocalizations;
}
namespace player {
class CorvaneMusicPlayer;
}
class DownloaderCubit;
class InlineMetadataText;
class RoundedImage;
class IconButton;

// What the delete-download button does: the track the player's queue is on is refused with
// "Cannot delete currently playing song"; any other track's download starts going (not awaited:
// the removal reports its own end) and "Deleted "title"" shows. Without a player, or a queue
// that is not set up, nothing counts as playing.
void deleteDownload(DownloaderCubit& downloader, const bridge::Track& track,
                    const player::CorvaneMusicPlayer* player, const l10n::AppLocalizations& texts);

// The one track row of the app's track lists: artwork, title over the artists (each a link to
// its page), a playing mark while the player is on the track, and the more-options button. What
// a tap does is the placing screen's business. A click counts when released inside; Tab reaches
// it and Enter and Space activate it; a long press and a right click open the options.
class SongCardWidget : public Clickable {
  Q_OBJECT
 public:
  struct Options {
    std::optional<int> index;  // shown in the leading slot, 1-based
    bool showMoreButton = true;
    bool showInfoButton = false;  // opens the track's information page
    bool showCopyButton = false;  // puts "title by artists" on the clipboard
    // Removes the track's download (`deleteDownload`) through `downloader`, never while the
    // player's queue is on the track; `player` is that player, the app's when null.
    bool showDeleteButton = false;
    DownloaderCubit* downloader = nullptr;
    player::CorvaneMusicPlayer* player = nullptr;
    std::optional<QString> subtitle;  // replaces the artist links
    // Where the artist links lead; the app's pages when absent.
    std::optional<BrowseServices> links;
    std::function<void()> onTap;
    std::function<void()> onOptionsTap;  // more button, long press and right click
    // Replaces what the information button does, such as closing a sheet first.
    std::function<void()> onInfoTap;
    // Runs before an artist link opens its page: what the row sits in makes way.
    std::function<void()> beforeLink;
    // Where the row's texts come from when it sits outside the app's texts (in a sheet).
    QPointer<QWidget> textsFrom;
  };

  SongCardWidget(bridge::Track track, Options options, QWidget* parent = nullptr);

  const bridge::Track& track() const { return track_; }
  // Marks the row as the player's current track.
  void setCurrent(bool current);
  bool isCurrent() const { return current_; }
  QSize sizeHint() const override { return {400, 70}; }
  QSize minimumSizeHint() const override { return {160, 70}; }

  // The line under the title: the given subtitle, else the artist names.
  QString subtitleText() const {
    return options_.subtitle.value_or(TrackListModel::artistLineOf(track_));
  }
  // The artist links under the title; null with a subtitle, or before the row is first shown.
  InlineMetadataText* artistLinks() const { return links_; }
  void deleteDownload();
  // The title, " by " and the artist names joined with ", ".
  static QString clipboardText(const bridge::Track& track);
  void copyToClipboard();
  void openInfo();
  IconButton* infoButton() const { return info_; }
  IconButton* copyButton() const { return copy_; }
  IconButton* deleteButton() const { return delete_; }

 protected:
  void paintContent(QPainter& painter) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  int textLeft() const;
  int textRight() const;
  void place();
  void openOptions();
  const l10n::AppLocalizations& texts() const;

  bridge::Track track_;
  Options options_;
  bool current_ = false;
  bool followingPlayer_ = false;
  Subscription playerSubscription_;
  QTimer longPress_;
  QPoint pressedAt_;
  InlineMetadataText* links_ = nullptr;
  RoundedImage* art_;
  IconButton* more_ = nullptr;
  IconButton* info_ = nullptr;
  IconButton* copy_ = nullptr;
  IconButton* delete_ = nullptr;
};

}  // namespace corvane::app
