#pragma once

#include <QString>
#include <QWidget>
#include <optional>

#include "app/blocs/media_player/corvane_player_cubit.h"
#include "app/core/streams/streams.h"
#include "app/core/models/media_item.h"
#include "app/services/discord/discord_presence_settings.h"

class QLabel;
class QVBoxLayout;

namespace corvane::app {

class LoadImageCached;

// The bar under the preview's texts: elapsed time, the filled part, the length.
class PresencePreviewProgress : public QWidget {
  Q_OBJECT
 public:
  explicit PresencePreviewProgress(const ValueStream<blocs::ProgressBarStreams>* progress,
                                   QWidget* parent = nullptr);
  // Whole minutes, ":", two digits of seconds; hours are not split off.
  static QString format(std::chrono::milliseconds duration);
  // The filled part for a position and a length, 0..1.
  static qreal fraction(std::chrono::milliseconds position, std::chrono::milliseconds duration);
  qreal shownFraction() const { return fraction_; }
  QString positionText() const { return position_; }
  QString durationText() const { return duration_; }
  QSize sizeHint() const override { return {300, 18}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void show(const blocs::ProgressBarStreams& value);
  qreal fraction_ = 0;
  QString position_;
  QString duration_;
  Subscription subscription_;
};

// The presence card as the chat application will show it for the track in the player: its
// artwork, title, the artist and album lines named as the presence names them, the time bar
// and the card's button. It only draws.
class PresencePreview : public QWidget {
  Q_OBJECT
 public:
  PresencePreview(const discord::DiscordPresenceSettings& settings,
                  const ValueStream<std::optional<platform::MediaItem>>* mediaItem,
                  const ValueStream<blocs::ProgressBarStreams>* progress,
                  QWidget* parent = nullptr);

  // What the card names, or none for a line left out; empty title when no track is present.
  QString shownTitle() const { return title_; }
  std::optional<QString> shownArtistLine() const { return artistLine_; }
  std::optional<QString> shownAlbumLine() const { return albumLine_; }
  bool showsTrack() const { return !title_.isEmpty(); }
  QWidget* artwork() const;
  PresencePreviewProgress* progressRow() const;

 private:
  void show(const std::optional<platform::MediaItem>& item);
  void build(const std::optional<platform::MediaItem>& item);

  discord::DiscordPresenceSettings settings_;
  const ValueStream<blocs::ProgressBarStreams>* progress_;
  QString title_;
  std::optional<QString> artistLine_;
  std::optional<QString> albumLine_;
  QWidget* body_ = nullptr;
  Subscription subscription_;
};

}  // namespace corvane::app
