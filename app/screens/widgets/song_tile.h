#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <functional>
#include <optional>

#include "app/bridge/generated/types.h"

namespace corvane::app {

class RoundedImage;
class IconButton;

// The one track row of the app's track lists: artwork, title over the artists, a playing mark
// while the player is on the track, and the more-options button. What a tap does is the
// placing screen's business. A click counts when released inside; Enter and Space activate it.
class SongCardWidget : public QAbstractButton {
  Q_OBJECT
 public:
  struct Options {
    std::optional<int> index;  // shown in the leading slot, 1-based
    bool showMoreButton = true;
    bool showInfoButton = false;  // opens the track's information page
    bool showCopyButton = false;  // puts "title by artists" on the clipboard
    bool showDeleteButton = false;  // runs `onDeleteTap`, such as removing the download
    std::function<void()> onDeleteTap;
    std::optional<QString> subtitle;  // replaces the artist names
    std::function<void()> onTap;
    std::function<void()> onOptionsTap;  // more button, long press and right click
    // Replaces what the information button does, such as closing a sheet first.
    std::function<void()> onInfoTap;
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
  QString subtitleText() const { return options_.subtitle.value_or(artistLine(track_)); }
  // "Unknown" without artists.
  static QString artistLine(const bridge::Track& track);
  // The title, " by " and the artist names joined with ", ".
  static QString clipboardText(const bridge::Track& track);
  void copyToClipboard();
  void openInfo();
  IconButton* infoButton() const { return info_; }
  IconButton* copyButton() const { return copy_; }
  IconButton* deleteButton() const { return delete_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  int textLeft() const;
  void place();

  bridge::Track track_;
  Options options_;
  bool current_ = false;
  bool hovered_ = false;
  RoundedImage* art_;
  IconButton* more_ = nullptr;
  IconButton* info_ = nullptr;
  IconButton* copy_ = nullptr;
  IconButton* delete_ = nullptr;
};

}  // namespace corvane::app
