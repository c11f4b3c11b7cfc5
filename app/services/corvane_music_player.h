#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "app/bridge/generated/types.h"
#include "app/core/models/playlist.h"
#include "app/services/db/db_future.h"
#include "app/services/player/audio_handler.h"
#include "app/services/player/cancelable_operation.h"
#include "app/services/player/media_resolver_service.h"
#include "app/services/player/player_engine.h"
#include "app/services/player/player_error_handler.h"
#include "app/services/player/player_messages.h"
#include "app/services/player/queue_manager.h"
#include "app/services/player/related_songs_manager.h"
#include "app/core/streams/streams.h"

namespace corvane::app::plugins {
class PluginService;
class SmartTrackReplacementService;
struct SmartTrackReplacementCandidate;
}  // namespace corvane::app::plugins

namespace corvane::app::player {

class AudioSession;
struct AudioInterruptionEvent;
class RecentlyPlayedTracker;

enum class PlaylistPlayAction { resume, resyncAndResume, load };
QString toString(PlaylistPlayAction action);

// Where the presence of the current track is published (the chat-service presence).
class PresenceSink {
 public:
  virtual ~PresenceSink() = default;
  virtual void updatePresence(Duration duration, bool playing, Duration position,
                              const bridge::Track& track) = 0;
  virtual void clearPresence() = 0;
};

// The one audio handler of the app: keeps the play intent, opens the queue's current track on
// the engine, preloads the next one, advances at the end of a track, and publishes the playback
// state to the system media controls. Newer play requests cancel older ones instead of locking.
class CorvaneMusicPlayer : public BaseAudioHandler {
 public:
  struct Options {
    db::DbFuture db;
    plugins::PluginService* pluginService = nullptr;
    AudioSession* audioSession = nullptr;
  };
  // Over the app's database, plug-in service and audio session.
  CorvaneMusicPlayer();
  explicit CorvaneMusicPlayer(Options options);
  ~CorvaneMusicPlayer() override;

  // Transport.
  QCoro::Task<> play() override;
  QCoro::Task<> pause() override;
  QCoro::Task<> stop() override;
  QCoro::Task<> seek(Duration position) override;
  QCoro::Task<> setVolume(double volume) override;
  Duration seekedPosition() const override;
  QCoro::Task<> seekNSecForward();
  QCoro::Task<> seekNSecBackward();
  QCoro::Task<> rewind() override;
  QCoro::Task<> skipToNext() override;
  QCoro::Task<> skipToPrevious() override;
  QCoro::Task<> skipToQueueItem(int index);
  void setLoopMode(LoopMode mode);
  QCoro::Task<> shuffle(bool on);
  void setCrossfadeDuration(Duration duration);

  bridge::Track currentMedia() const;
  QList<bridge::Track> queueTracks() const;
  const ValueStream<QString>& queueTitle() const { return queueManager_->queueTitle(); }
  const ValueStream<bool>& shuffleMode() const { return queueManager_->shuffleEnabled(); }
  const ValueStream<LoopMode>& loopMode() const { return *loopMode_; }
  const ValueStream<bool>& trackLoading() const { return *trackLoading_; }

  // Queue operations.
  QCoro::Task<> loadPlaylist(app::Playlist playlist, bool play, int idx = 0,
                             bool shuffling = false);
  QCoro::Task<> playOrResumePlaylist(app::Playlist playlist);
  static PlaylistPlayAction decidePlaylistPlay(const std::optional<QString>& currentId,
                                               const app::Playlist& playlist,
                                               const QString& queueTitle,
                                               const QStringList& queueIds);
  QCoro::Task<> addPlaylistToQueue(app::Playlist playlist);
  QCoro::Task<> updateQueueTracks(QList<bridge::Track> tracks);
  QCoro::Task<bool> addQueueTrack(bridge::Track track);
  QCoro::Task<bool> addPlayNextTrack(bridge::Track track);
  QCoro::Task<> removeQueueItemAt(int index);
  QCoro::Task<> moveQueueItem(int from, int to);
  void clearQueue();
  QCoro::Task<> replaceTrackInQueue(bridge::Track track,
                                    std::optional<bridge::Track> original = std::nullopt);
  void syncPublicState();
  QCoro::Task<> reloadPreferences();
  // False once one of its value streams was closed or the engine's state cannot be read.
  bool isPlayerHealthy() const;

  PlayerEngine& engine() const { return *engine_; }
  QueueManager& queueManager() const { return *queueManager_; }
  const MediaResolverService& resolver() const { return *resolver_; }
  PlayerErrorHandler& errorHandler() const { return *errorHandler_; }
  // What the player tells the user, its error handler's notices included; shown by whoever
  // connects to it (the app's snackbar).
  PlayerMessages& messages() { return messages_; }
  // The search for playable copies of a track; none without a plug-in service.
  std::shared_ptr<plugins::SmartTrackReplacementService> replacementService() const {
    return replacements_;
  }
  void setPresenceSink(PresenceSink* sink) { presence_ = sink; }
  // Completes once the stored queue was read at construction (or revival).
  QCoro::Task<> sessionRestored() const;
  // For tests: whether the next track is held by the standby player.
  const std::optional<QString>& preloadedTrackId() const { return preloadedTrackId_; }

 private:
  struct PlayRequest;
  using Resolved = std::pair<bridge::Track, ResolvedMediaSource>;

  void initEngine();
  void initModules();
  void initSubscriptions();
  void setupInterruptionListeners();
  QCoro::Task<> restoreEngineSettings();
  QCoro::Task<> restoreLastSession();
  void handleInterruptionSync(const AudioInterruptionEvent& event);
  void onHeadphonesUnplugged();

  void updateCurrentTrack(const bridge::Track& track);
  void schedulePersist();
  QCoro::Task<bool> activateAudioSession();
  QCoro::Task<> deactivateAudioSession();
  QCoro::Task<> enqueuePlayTrack(bridge::Track track, bool playWhenReady,
                                 std::optional<Duration> initialPosition = std::nullopt);
  QCoro::Task<> doPlay(bridge::Track track, std::shared_ptr<PlayRequest> request,
                       bool playWhenReady, std::optional<Duration> initialPosition);
  QCoro::Task<Resolved> resolveWithFallback(bridge::Track track);
  static QCoro::Task<bool> shouldAutoReplace(db::DbFuture database, bridge::Track track,
                                             std::exception_ptr error);
  void adoptReplacement(const bridge::Track& unplayable,
                        const plugins::SmartTrackReplacementCandidate& candidate);
  void preResolveNextTrack();
  QCoro::Task<> finishPreResolve(std::shared_ptr<CancelableOperation<Resolved>> op);
  void refreshPreloadIfStale();
  void clearPreloadedMarker();
  void onTrackCompleted();
  QCoro::Task<> advanceAfterCompletion();
  QCoro::Task<> internalSkipToNext();
  QCoro::Task<> internalSkipToPrevious();
  QCoro::Task<> retryCurrentTrack();
  QCoro::Task<> checkRelatedSongs();
  QCoro::Task<> circuitBreakerStop();
  void cancelPendingPlay();
  bool isLoadingTrack() const;
  void broadcastPlaybackState(EngineState state, bool playing, Duration position, Duration buffered,
                              double speed);
  void publishProcessingState(AudioProcessingState state, std::optional<bool> playing);
  void throttledPresenceUpdate(Duration position);
  void publishSeek();

  Options options_;
  std::unique_ptr<PlayerEngine> engine_;
  PlayerMessages messages_;
  std::unique_ptr<PlayerErrorHandler> errorHandler_;
  std::unique_ptr<QueueManager> queueManager_;
  std::unique_ptr<RelatedSongsManager> relatedSongsManager_;
  // Shared with the resolutions still running when the modules are replaced.
  std::shared_ptr<MediaResolverService> resolver_;
  std::shared_ptr<plugins::SmartTrackReplacementService> replacements_;
  std::unique_ptr<RecentlyPlayedTracker> tracker_;
  PresenceSink* presence_ = nullptr;

  std::unique_ptr<ValueStream<LoopMode>> loopMode_;
  std::unique_ptr<ValueStream<bool>> trackLoading_;

  // The user wants sound: set by play and enqueuePlayTrack, cleared by pause and stop; read when
  // a resolved track opens, on a retry or a replacement, to start it playing or paused.
  bool playIntent_ = false;
  Duration startPosition_{0};
  std::shared_ptr<PlayRequest> pendingPlay_;
  std::shared_ptr<CancelableOperation<Resolved>> resolveOperation_;
  std::shared_ptr<CancelableOperation<Resolved>> preResolveOperation_;
  // A move to another queue entry is running (skip, completion, queue jump, playlist load):
  // onTrackCompleted ignores a second completion meanwhile.
  bool isAdvancing_ = false;
  std::optional<QString> preloadedTrackId_;
  std::optional<QString> expectedNextTrackId_;
  bridge::Track currentTrack_;
  // checkRelatedSongs is running: it sets and reads this to run one check at a time.
  bool checkingRelated_ = false;
  AudioSession* audioSession_ = nullptr;
  Subscription interruptionSubscription_;
  Subscription noisySubscription_;
  std::optional<double> volumeBeforeDuck_;

  std::vector<Subscription> subscriptions_;
  std::unique_ptr<QTimer> relatedTimer_;
  std::unique_ptr<QTimer> persistDebounce_;
  qint64 lastPresenceMs_ = -1;
  std::optional<std::tuple<EngineState, bool, Duration, double>> lastBroadcast_;
  plugins::SharedFuture<void> sessionRestored_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace corvane::app::player
