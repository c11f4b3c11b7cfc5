#pragma once

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <exception>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "app/core/streams/streams.h"
#include "app/plugins/utils/async_utils.h"
#include "app/services/player/mpv_player.h"

namespace corvane::app::player {

enum class EngineState { idle, loading, buffering, ready, completed, error };
enum class LoopMode { off, one, all };

QString toString(EngineState state);

struct EngineSuccess {};
struct EngineFailure {
  // The thrown object, or a text error such as "Not preloaded".
  std::exception_ptr error;
  QString message;
};
struct EngineCanceled {};
using EngineResult = std::variant<EngineSuccess, EngineFailure, EngineCanceled>;

struct EqualizerBand {
  double frequency;
  double gain;
  bool operator==(const EqualizerBand&) const = default;
};

// Moves one player's volume along a straight line in 33 ms steps.
class VolumeFader {
 public:
  VolumeFader() = default;
  VolumeFader(const VolumeFader&) = delete;
  VolumeFader& operator=(const VolumeFader&) = delete;
  ~VolumeFader() { cancel(); }

  QCoro::Task<> fade(MpvPlayer* player, Duration duration, double from, double to);
  void cancel();
  bool running() const { return timer_ && timer_->isActive(); }

 private:
  void tick();

  bool cancelled_ = false;
  std::unique_ptr<QTimer> timer_;
  MpvPlayer* player_ = nullptr;
  double from_ = 0;
  double to_ = 0;
  qint64 startMs_ = 0;
  qint64 endMs_ = 0;
};

// Two players over libmpv: the active one is heard, the standby one holds the next track so that
// a hand-over is gapless or a crossfade. Every track-changing operation takes a generation token
// and gives up when a newer one started while it waited.
class PlayerEngine {
 public:
  static constexpr int kBandCount = 10;

  PlayerEngine();
  PlayerEngine(const PlayerEngine&) = delete;
  PlayerEngine& operator=(const PlayerEngine&) = delete;
  ~PlayerEngine();

  QCoro::Task<EngineResult> openDirect(QString uri, bool play, HeaderMap headers,
                                       std::optional<Duration> initialPosition = std::nullopt);
  QCoro::Task<bool> preloadNext(QString uri, HeaderMap headers);
  QCoro::Task<EngineResult> activatePreloaded(bool play);
  QCoro::Task<EngineResult> crossfadeToPreloaded(Duration duration);
  QCoro::Task<> clearPreload();
  QCoro::Task<> stop(bool keepLoadingState = false);
  QCoro::Task<> seek(Duration position);
  QCoro::Task<> play();
  QCoro::Task<> pause();
  QCoro::Task<> setVolume(double volume);
  QCoro::Task<> setLoopMode(LoopMode mode);
  void setLoadingState();
  bool hasPreload() const { return isPreloaded_ || pendingPreloadUri_.has_value(); }

  EngineState state() const { return state_.value(); }
  bool playing() const { return playing_.value(); }
  Duration position() const { return position_.value(); }
  Duration duration() const { return duration_.value(); }
  Duration buffered() const { return buffered_.value(); }
  double volume() const { return volume_.value(); }
  double speed() const { return speed_.value(); }
  // The last known position of the active track (see the position wiring).
  Duration lastPosition() const { return lastPosition_; }

  const ValueStream<EngineState>& stateStream() const { return state_; }
  const ValueStream<bool>& playingStream() const { return playing_; }
  const ValueStream<Duration>& positionStream() const { return position_; }
  const ValueStream<Duration>& durationStream() const { return duration_; }
  const ValueStream<Duration>& bufferedStream() const { return buffered_; }
  const ValueStream<double>& volumeStream() const { return volume_; }
  const ValueStream<double>& speedStream() const { return speed_; }
  const Broadcast<>& completionStream() const { return completion_; }
  const Broadcast<QString>& errorStream() const { return errors_; }

  // Equaliser.
  QList<EqualizerBand> equalizerBands() const { return bands_; }
  QCoro::Task<> setEqualizerEnabled(bool enabled);
  QCoro::Task<> setEqualizerBandGains(QList<double> gains);
  QCoro::Task<> setEqualizerBandGain(int index, double gain);
  QCoro::Task<> resetEqualizer();
  const ValueStream<bool>& equalizerEnabledStream() const { return eqEnabled_; }
  const ValueStream<QList<double>>& equalizerBandGainsStream() const { return eqGains_; }
  static double bandWidth(int index);
  QString buildEqualizerFilter() const;

  // Written directly by the player from the setting "crossfadeDuration"; zero is no crossfade.
  Duration crossfadeDuration{0};

  // For tests: the two backend players and which one is active.
  MpvPlayer* playerA() const { return playerA_.get(); }
  MpvPlayer* playerB() const { return playerB_.get(); }
  MpvPlayer* activePlayer() const { return activeIsA_ ? playerA_.get() : playerB_.get(); }
  MpvPlayer* standbyPlayer() const { return activeIsA_ ? playerB_.get() : playerA_.get(); }
  bool isCrossfading() const { return isCrossfading_; }
  // Completes when both players have their buffering configuration.
  QCoro::Task<> nativeConfigured() const;

 private:
  QCoro::Task<> configureNativePlayer(MpvPlayer* player);
  void buildSubscriptions();
  void deriveState();
  void crossfadeTrigger();
  void onCompleted(bool completed);
  void handleCompletion();
  void triggerEngineFailure(const QString& text);
  QCoro::Task<> handlePlayerDiagnostic(MpvPlayer* player, QString text);
  void handleNativeIdle(MpvPlayer* player);
  QCoro::Task<> stopPlayer(MpvPlayer* player);
  void beginTrackSwitch();
  // The two steps both hand-overs share: start the standby player (opening its track again when
  // its connection dropped), then make its track the one heard.
  QCoro::Task<> startStandby(MpvPlayer* incoming);
  QCoro::Task<> takeOverStandby();
  void swapActivePlayer();
  void cancelFades();
  QCoro::Task<> onCrossfadeEnd();
  bool current(quint64 token) const { return generation_ == token; }
  QCoro::Task<> applyEqualizer();
  QCoro::Task<> applyEqualizerToPlayer(MpvPlayer* player);
  double lastBackendVolume(MpvPlayer* player) const {
    return player == playerA_.get() ? lastBackendVolumeA_ : lastBackendVolumeB_;
  }

  std::unique_ptr<MpvPlayer> playerA_;
  std::unique_ptr<MpvPlayer> playerB_;
  // Which of the two players is the audible one; flipped only by swapActivePlayer.
  bool activeIsA_ = true;
  VolumeFader faderOut_;
  VolumeFader faderIn_;
  std::unique_ptr<QTimer> crossfadeTimer_;
  MpvPlayer* crossfadeOutgoing_ = nullptr;
  MpvPlayer* crossfadeIncoming_ = nullptr;
  quint64 generation_ = 0;
  // A crossfade is running: set when one starts, cleared when it ends, on a direct open and on
  // stop; read by pause and volume (both players), the state, the preload and the equaliser.
  bool isCrossfading_ = false;
  // Where the active player's track is in its life. One value, as mpv keeps one reason for a
  // stop: a track cannot be asked for, open and already reported ended at once.
  enum class TrackPhase {
    // Nothing open or asked for: the state may fall back to idle.
    none,
    // A track is asked for and none is open yet: the state stays loading. Asked for while a
    // track is open, the open one keeps its phase until a stop or a hand-over makes way.
    loading,
    // A track is open on the active player: its state, end and errors count.
    open,
    // Open, and its end was already reported early by the crossfade trigger, so the end of the
    // file is not reported again.
    endSignalled,
  };
  TrackPhase phase_ = TrackPhase::none;
  bool hasMedia() const {
    return phase_ == TrackPhase::open || phase_ == TrackPhase::endSignalled;
  }
  std::optional<QString> pendingPreloadUri_;
  HeaderMap pendingPreloadHeaders_;
  std::optional<QString> preloadedUri_;
  HeaderMap preloadedHeaders_;
  // The idle player holds the next track, ready to take over: set by preloadNext, cleared when
  // it takes over, on clearPreload, stop and a native idle; read by the hand-over paths.
  bool isPreloaded_ = false;
  LoopMode loopMode_ = LoopMode::off;
  double userVolume_ = 1.0;
  double lastBackendVolumeA_ = 100;
  double lastBackendVolumeB_ = 100;
  QHash<MpvPlayer*, QString> playerDiagnostics_;
  Duration lastPosition_{0};
  // A track change is in progress (beginTrackSwitch until the new track opens, takes over or the
  // engine stops): the position handler keeps the remembered position at zero meanwhile. Apart
  // from the phase, as during a hand-over the old track is still open and its reports count.
  bool isSwitchingTrack_ = false;

  ValueStream<EngineState> state_{EngineState::idle};
  ValueStream<bool> playing_{false};
  ValueStream<Duration> position_{Duration{0}};
  ValueStream<Duration> duration_{Duration{0}};
  ValueStream<Duration> buffered_{Duration{0}};
  ValueStream<double> volume_{1.0};
  ValueStream<double> speed_{1.0};
  Broadcast<> completion_{Delivery::direct};
  Broadcast<QString> errors_{Delivery::direct};

  // Set only by setEqualizerEnabled; read wherever a player opens a track, to apply the bands.
  bool equalizerEnabled_ = false;
  QList<EqualizerBand> bands_;
  ValueStream<bool> eqEnabled_{false};
  ValueStream<QList<double>> eqGains_{QList<double>(kBandCount, 0.0)};

  // Set by the destructor: the preload, the crossfade's end and diagnostics stop touching the
  // players that are being torn down.
  bool closing_ = false;
  int configurationsPending_ = 2;
  plugins::SharedFuture<void> nativeConfiguration_;
};

}  // namespace corvane::app::player
