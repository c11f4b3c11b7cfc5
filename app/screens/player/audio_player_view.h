#pragma once

#include <QCoroTask>
#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QVariantAnimation;

#include "app/bridge/generated/types.h"
#include "app/core/blocs/cubit.h"
#include "app/core/streams/streams.h"
#include "app/screens/player/segments_sheet.h"
#include "app/screens/widgets/elided_text.h"
#include "app/services/player/player_engine.h"

class QBoxLayout;
class QLabel;


namespace corvane::app {

namespace blocs {
class CorvanePlayerCubit;
class MiniPlayerCubit;
class PlayerOverlayCubit;
}  // namespace blocs
class ArtworkAmbientBackground;
class CoverImageVolSlider;
class DownloaderCubit;
class IconButton;
class InlineMetadataText;
class LikeBtnWidget;
class PlayPauseButton;
class PlayerPlayControl;
class PlayerProgressBar;
class UpNextPanel;
class UpNextPanelController;
class WindowFrame;

// The full player: the queue it plays from, the artwork (a drag or wheel over it sets the
// volume), title and artists with the offline mark and the like toggle, the seek bar and the
// controls (sleep timer and loop, previous and lyrics, play, next and player settings, shuffle
// and the track's link), over the blurred artwork. Stacked up to 800 px of width, artwork
// beside the controls above.
class AudioPlayerView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int stackedUpTo = 800;
  // The wide layout's player part puts the artwork beside the controls from this width on.
  static constexpr int sideBySideFrom = 680;
  static constexpr int controlsLimit = 420;

  struct LikeStore {
    std::function<QCoro::Task<bool>(QString mediaId)> isTrackLiked;
    std::function<QCoro::Task<>(bridge::Track, bool liked)> setTrackLiked;
    // The library's state holder: a like or an unlike made anywhere (a key, the track's
    // options) changes its list, and the heart asks again.
    QPointer<StateHolderBase> library;
  };

  // Without `downloads` the offline mark never shows. The play control follows `mini`.
  AudioPlayerView(blocs::CorvanePlayerCubit& player, blocs::MiniPlayerCubit& mini,
                  blocs::PlayerOverlayCubit& overlay, LikeStore likes,
                  DownloaderCubit* downloads = nullptr, QWidget* parent = nullptr);
  ~AudioPlayerView() override;

  // Where the segments sheet asks; without them it finds none.
  void setSegmentSources(SegmentSources sources) { segmentSources_ = std::move(sources); }

  bool stacked() const { return stacked_; }
  ElidedText* titleLabel() const { return title_; }
  // The artists and the album as links.
  InlineMetadataText* artistLabel() const { return artists_; }
  PlayerPlayControl* playControl() const { return playControl_; }
  // The play/pause button inside the play control, shown while a track is there.
  PlayPauseButton* playPauseButton() const;
  ArtworkAmbientBackground* background() const { return background_; }
  LikeBtnWidget* likeButton() const { return like_; }
  IconButton* collapseButton() const { return collapse_; }
  PlayerProgressBar* progressBar() const { return progress_; }
  CoverImageVolSlider* artwork() const { return artwork_; }
  IconButton* lyricsButton() const { return lyrics_; }
  IconButton* settingsButton() const { return settings_; }
  // The narrow layout's up-next sheet and the wide layout's side panel (both kept built).
  UpNextPanel* upNextSheet() const { return sheet_; }
  UpNextPanel* upNextSidePanel() const { return sidePanel_; }
  UpNextPanelController& upNextController() const { return *upNextController_; }
  // The wide layout's up-next button and whether it shows the side panel.
  IconButton* upNextButton() const { return upNextButton_; }
  bool showsDesktopQueue() const { return showDesktopQueue_; }
  IconButton* segmentsButton() const { return segments_; }
  IconButton* optionsButton() const { return options_; }
  IconButton* timerButton() const { return timer_; }
  IconButton* loopButton() const { return loop_; }
  IconButton* shuffleButton() const { return shuffle_; }
  IconButton* linkButton() const { return link_; }
  // The menu of loop modes while it is open, else null.
  QMenu* loopMenu() const { return loopMenu_; }
  // Shown only while the playing track is downloaded.
  QWidget* offlineMark() const { return offline_; }
  // The side panel's width and the gap before it, for a page of that width.
  static int sidePanelWidth(int width);
  static int sidePanelGap(int width);
  // The wide layout's left and right margins, for a page of that width.
  static QMargins wideMargins(int width);
  // The side of the artwork of the wide layout's player part, of that width and height.
  static int artworkSide(int width, int height);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void onTrack();
  void relayout();
  void followFrame();
  void onCollapse();
  void setShowDesktopQueue(bool show);
  void placeSidePanel();
  void placeSheet();
  void fitSidePanel();
  void applyMargins();
  void layoutBody();
  void openSegments();
  void openOptions();
  void openTimer();
  void openLoopMenu();
  void openLink();
  void showLoopMode(player::LoopMode mode);
  void showShuffle(bool on);
  void lookUpDownload();
  static QCoro::Task<> loadDownloaded(QPointer<AudioPlayerView> self, quint64 generation,
                                      bridge::Track track);
  static QCoro::Task<> loadLiked(QPointer<AudioPlayerView> self, quint64 generation,
                                 QString mediaId);
  void setLiked(bool liked);
  void lookUpLiked();

  blocs::CorvanePlayerCubit& player_;
  blocs::PlayerOverlayCubit& overlay_;
  LikeStore likes_;
  QPointer<DownloaderCubit> downloads_;
  ArtworkAmbientBackground* background_;
  QBoxLayout* body_;
  QWidget* header_;
  QWidget* leading_;
  QWidget* actions_;
  CoverImageVolSlider* artwork_;
  QWidget* controls_;
  QLabel* queueTitle_;
  ElidedText* title_;
  QBoxLayout* names_;
  InlineMetadataText* artists_ = nullptr;
  IconButton* collapse_;
  LikeBtnWidget* like_;
  PlayerProgressBar* progress_;
  PlayerPlayControl* playControl_;
  IconButton* lyrics_;
  IconButton* settings_;
  IconButton* upNextButton_;
  IconButton* segments_;
  SegmentSources segmentSources_;
  IconButton* options_;
  IconButton* timer_;
  IconButton* loop_;
  IconButton* shuffle_;
  IconButton* link_;
  QPointer<QMenu> loopMenu_;
  QWidget* offline_;
  std::unique_ptr<UpNextPanelController> upNextController_;
  UpNextPanel* sheet_;
  QWidget* slot_;
  QWidget* gap_;
  UpNextPanel* sidePanel_;
  QVariantAnimation* slotAnimation_;
  bool showDesktopQueue_ = true;
  // How far the side slot is open (0..1), following its animation.
  qreal slotOpen_ = 1.0;
  bool bodyStacked_ = true;
  bool laidOut_ = false;
  int topInset_ = 0;
  bool stacked_ = true;
  bool liked_ = false;
  quint64 trackGeneration_ = 0;
  quint64 downloadGeneration_ = 0;
  bool shuffleShown_ = false;
  // The downloaded tracks as the downloads last listed them.
  QList<bridge::Track> downloadedSeen_;
  std::optional<bridge::Track> track_;
  QPointer<WindowFrame> frame_;
  std::vector<Subscription> subscriptions_;
};

}  // namespace corvane::app
