#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "app/blocs/lyrics/lyrics_cubit.h"
#include "app/blocs/mini_player/mini_player_cubit.h"
#include "app/core/streams/streams.h"
#include "app/screens/widgets/elided_text.h"
#include "app/services/db/db_future.h"

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QVariantAnimation;
class QVBoxLayout;

namespace corvane::app {

namespace blocs {
class CorvanePlayerCubit;
}
namespace plugins {
class PluginService;
}
class ArtworkAmbientBackground;
class FullscreenSyncedLyrics;
class IconButton;
class InlineMetadataText;
class LyricsSearchDelegate;
class PlayPauseButton;
class PlayerProgressBar;
class ProgressSpinner;
class UpNextPanel;
class UpNextPanelController;

// The lyrics page of the player: the playing track's lyrics as a synced list that follows
// playback (or as plain text, or a message), with a timing correction in 50 ms steps, a search
// for other lyrics, storing and deleting them, the track's title and links, a transport bar and
// the up-next queue over the blurred artwork. Full-screen mode leaves only the lyrics.
class FullscreenLyricsView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int wideAbove = 800;
  static constexpr int sidePanelWidth = 360;
  static constexpr std::chrono::milliseconds timingStep{50};

  enum class Action { search, timing, save, remove };

  struct Services {
    blocs::CorvanePlayerCubit* player = nullptr;
    blocs::LyricsCubit* lyrics = nullptr;
    blocs::MiniPlayerCubit* mini = nullptr;
    plugins::PluginService* plugins = nullptr;
    db::DbFuture db;
  };


  FullscreenLyricsView(Services services, QWidget* parent = nullptr);
  ~FullscreenLyricsView() override;

  // A page for the nearest navigator, built from the app's holders once it is shown.
  static QWidget* page();
  // Pushes the page on the navigator around `from`.
  static void open(QWidget* from);

  bool fullscreen() const { return fullscreen_; }
  bool timing() const { return timing_; }
  bool saving() const { return saving_; }
  bool sidePanelOpen() const { return sidePanelOpen_; }
  bool wide() const;
  std::chrono::milliseconds offset() const { return offset_; }
  FullscreenSyncedLyrics* syncedLyrics() const;
  // The plain lyrics text, or null.
  QLabel* plainText() const;
  // The message shown instead of lyrics, or empty.
  QString message() const;
  QWidget* messageSearchButton() const;
  QLabel* offsetLabel() const { return offsetLabel_; }
  QWidget* timingPanel() const { return timingPanel_; }
  QWidget* transport() const { return transport_; }
  QWidget* titleBar() const { return titleBar_; }
  ElidedText* titleLabel() const { return title_; }
  IconButton* fullscreenButton() const { return fullscreenButton_; }
  IconButton* exitFullscreenButton() const { return exitFullscreen_; }
  IconButton* upNextButton() const { return upNextButton_; }
  IconButton* moreButton() const { return more_; }
  // The wide layout's side panel and the narrow layout's sheet of the up-next queue.
  UpNextPanel* upNextSidePanel() const { return sidePanel_; }
  UpNextPanel* upNextSheet() const { return upNextSheet_; }
  QWidget* timingButton(const QString& name) const;

  // The page's actions as its buttons run them.
  void back();
  void setFullscreen(bool on);
  void runAction(Action action);
  void openSettings();
  void nudgeOffset(std::chrono::milliseconds delta);
  void resetOffset();
  void cancelTiming();
  void saveTiming();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  using LyricsKey = std::tuple<QString, QString, QString>;
  static std::optional<LyricsKey> keyOf(const blocs::LyricsState& state);

  void onLyricsChanged(const blocs::LyricsState& state);
  void onTrack();
  // Makes room for a page a link opens on the shell: the player slides down and this page,
  // which lies over it, closes.
  void stepAside();
  void rebuildArea();
  void refreshArea();
  void showMessage(const QString& text);
  void relayout();
  void showOffset();
  void showPlayState(const blocs::MiniPlayerState& state);
  void animateSidePanel();
  void openSearch();
  QCoro::Task<> save(blocs::LyricsState state, bool withTiming);
  QCoro::Task<> removeSaved(bridge::Track track);
  std::chrono::milliseconds storedOffset(const blocs::LyricsState& state) const;

  Services services_;
  bool sidePanelOpen_ = false;
  bool fullscreen_ = false;
  bool timing_ = false;
  bool saving_ = false;
  std::chrono::milliseconds offset_{0};
  QString shownTrackId_;
  std::optional<LyricsKey> lyricsKey_;
  QString areaSignature_;
  blocs::LyricsState state_;

  ArtworkAmbientBackground* background_;
  QWidget* column_;
  QVBoxLayout* columnLayout_;
  QWidget* titleBar_;
  IconButton* backButton_;
  ElidedText* title_;
  QVBoxLayout* headerColumn_;
  InlineMetadataText* links_ = nullptr;
  IconButton* fullscreenButton_;
  IconButton* upNextButton_;
  IconButton* more_;
  QWidget* area_;
  QVBoxLayout* areaLayout_;
  QWidget* areaContent_ = nullptr;
  QWidget* sideSlot_;
  UpNextPanel* sidePanel_ = nullptr;
  QVariantAnimation* sideAnimation_;
  QWidget* timingPanel_;
  QLabel* offsetLabel_;
  QWidget* transportRow_;
  QWidget* transport_;
  QWidget* playSlot_;
  PlayPauseButton* playPause_;
  ProgressSpinner* playSpinner_;
  IconButton* exitFullscreen_;
  std::unique_ptr<UpNextPanelController> upNextController_;
  UpNextPanel* upNextSheet_ = nullptr;
  std::optional<bridge::Track> track_;
  std::vector<Subscription> subscriptions_;
  QMetaObject::Connection lyricsConnection_;
  QMetaObject::Connection miniConnection_;
};

}  // namespace corvane::app
