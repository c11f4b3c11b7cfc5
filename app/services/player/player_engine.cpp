/*
 * Plays tracks through two MpvPlayer objects, one active and one on standby, and publishes their
 * state as a single player. A track is either opened on the active player or preloaded silently on
 * the standby, then taken over by a plain switch or a crossfade, after which the two swap roles.
 * Signals pass through when they come from the active player, so a swap republishes the new one's
 * snapshot. Operations suspend often: each one that replaces the track raises generation_, and an
 * older one compares its token after a wait and gives up. phase_ tells whether a track is loading,
 * open or already signalled as ended, which keeps one end from being reported twice.
 */
#include "app/services/player/player_engine.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "app/core/log/named_log.h"
#include "app/core/utils/settle.h"
#include "app/services/player/player_errors.h"

namespace corvane::app::player {

namespace {

constexpr const char* kPlayerEngineLog = "PlayerEngine";

void logInfo(const QString& message) { log::info(kPlayerEngineLog, message); }

// Pairs the exception with its readable description, so a caller can show the text or rethrow the
// cause.
EngineFailure playerEngineFailure(std::exception_ptr error) {
  return EngineFailure{error, log::describeError(error)};
}

EngineFailure notPreloaded() {
  return playerEngineFailure(std::make_exception_ptr(std::runtime_error("Not preloaded")));
}

// Drops the fraction: 1999 microseconds give 1 ms.
qint64 wholeMs(Duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

constexpr double kFrequencies[PlayerEngine::kBandCount] = {32,   64,   125,  250,  500,
                                                           1000, 2000, 4000, 8000, 16000};

double clampGain(double gain) {
  if (std::isnan(gain)) return 15.0;
  return std::clamp(gain, -15.0, 15.0);
}

// A decimal number with at least one digit after the point: 32.0, 1.25.
QString decimal(double value) {
  // Fifteen significant digits print 32 as "32", which then gets ".0", while 1.25 is left as it
  // is.
  QString text = QString::number(value, 'g', 15);
  if (!text.contains('.') && !text.contains('e')) text += ".0";
  return text;
}

}  // namespace

QString toString(EngineState state) {
  switch (state) {
    case EngineState::idle:
      return "idle";
    case EngineState::loading:
      return "loading";
    case EngineState::buffering:
      return "buffering";
    case EngineState::ready:
      return "ready";
    case EngineState::completed:
      return "completed";
    case EngineState::error:
      return "error";
  }
  return {};
}

// ---- VolumeFader

QCoro::Task<> VolumeFader::fade(MpvPlayer* player, Duration duration, double from, double to) {
  cancel();
  // cancel has just raised this flag for the previous ramp; left raised, the first tick would stop
  // the new one.
  cancelled_ = false;
  if (duration.count() > 0) {
    player_ = player;
    from_ = from;
    to_ = to;
    startMs_ = QDateTime::currentMSecsSinceEpoch();
    endMs_ = startMs_ + wholeMs(duration);
    // The timer is created on the first real fade and reused, so its connection to tick is made
    // once.
    if (!timer_) {
      timer_ = std::make_unique<QTimer>();
      timer_->setInterval(33);
      QObject::connect(timer_.get(), &QTimer::timeout, [this] { tick(); });
    }
    timer_->start();
    co_return;
  }
  auto set = player->setVolume(std::clamp(to, 0.0, 100.0));
  co_await set;
}

void VolumeFader::tick() {
  if (cancelled_) {
    timer_->stop();
    return;
  }
  const qint64 span = endMs_ - startMs_;
  // The level follows the clock and not the number of ticks, so late ticks do not lengthen the
  // fade. From 80 to 0 over 4000 ms, a tick at 1000 ms has t = 0.25 and sets 60.
  const double t =
      span <= 0 ? 1.0
                : std::clamp(double(QDateTime::currentMSecsSinceEpoch() - startMs_) / double(span),
                             0.0, 1.0);
  // Not awaited: the next tick does not wait for the backend.
  auto set = player_->setVolume(std::clamp(from_ + (to_ - from_) * t, 0.0, 100.0));
  if (t >= 1) timer_->stop();
}

void VolumeFader::cancel() {
  cancelled_ = true;
  if (timer_) timer_->stop();
}

// ---- PlayerEngine

PlayerEngine::PlayerEngine() {
  for (int i = 0; i < kBandCount; ++i) bands_.append({kFrequencies[i], 0.0});
  playerA_ = std::make_unique<MpvPlayer>();
  playerB_ = std::make_unique<MpvPlayer>();
  crossfadeTimer_ = std::make_unique<QTimer>();
  crossfadeTimer_->setSingleShot(true);
  QObject::connect(crossfadeTimer_.get(), &QTimer::timeout,
                   [this] { auto end = onCrossfadeEnd(); });
  // The tasks are not awaited, since a constructor cannot suspend. They run on by themselves, and
  // nativeConfigured lets the first open or preload wait for both.
  auto a = configureNativePlayer(playerA_.get());
  auto b = configureNativePlayer(playerB_.get());
  buildSubscriptions();
}

PlayerEngine::~PlayerEngine() {
  // Operations still waiting on the players wake up with an error while the engine's fields
  // are alive; the newer generation makes them give up without touching the players.
  closing_ = true;
  ++generation_;
  // Disconnected first, so nothing the players signal while closing reaches the handlers, which
  // would use an engine being destroyed.
  playerA_->disconnect();
  playerB_->disconnect();
  faderOut_.cancel();
  faderIn_.cancel();
  crossfadeTimer_->stop();
  crossfadeOutgoing_ = crossfadeIncoming_ = nullptr;
  playerA_.reset();
  playerB_.reset();
}

QCoro::Task<> PlayerEngine::nativeConfigured() const {
  auto wait = nativeConfiguration_.get();
  co_await wait;
}

// Watches the player's idle state and sends its buffering properties one after another. The first
// property that fails ends the sequence and is logged; playback goes on with what was set until
// then.
QCoro::Task<> PlayerEngine::configureNativePlayer(MpvPlayer* player) {
  if (player->isNative()) {
    player->observeProperty("idle-active", [this, player](const QString& value) {
      if (value == "yes") handleNativeIdle(player);
    });
    static const std::pair<const char*, const char*> kProperties[] = {
        {"cache-on-disk", "no"},
        {"cache", "auto"},
        {"cache-secs", "20"},
        {"demuxer-readahead-secs", "20"},
        {"demuxer-max-bytes", "4194304"},
        {"demuxer-max-back-bytes", "1048576"},
        {"network-timeout", "15"},
        {"stream-lavf-o", "reconnect=1,reconnect_streamed=1,reconnect_delay_max=5"},
    };
    auto attempt = settle([&]() -> QCoro::Task<> {
      for (const auto& [name, value] : kProperties) {
        auto set = player->setProperty(name, value);
        co_await set;
      }
    });
    const auto outcome = co_await attempt;
    if (outcome.failed())
      logInfo("Could not configure native playback buffering: " + outcome.errorText());
  }
  // Counted down after a failure too. Otherwise openings waiting in nativeConfigured would never
  // continue.
  if (--configurationsPending_ == 0) nativeConfiguration_.complete();
}

// Connects both players once, for the engine's whole life. The handlers compare the sender with
// activePlayer() at the time of the signal, so a swap needs no reconnecting.
void PlayerEngine::buildSubscriptions() {
  for (MpvPlayer* p : {playerA_.get(), playerB_.get()}) {
    QObject::connect(p, &MpvPlayer::playingChanged, [this, p](bool playing) {
      if (p != activePlayer()) return;
      // After a failure the backend may still report that it plays; the error state keeps that
      // from being published.
      playing_.add(playing && state() != EngineState::error);
      deriveState();
    });
    QObject::connect(p, &MpvPlayer::positionChanged, [this, p](Duration position) {
      if (p != activePlayer()) return;
      // Zero positions are left out because a player that unloads or restarts may report them, and
      // positions during a switch belong to the outgoing track. onCompleted relies on this value
      // to judge the end.
      if (position.count() > 0 && !isSwitchingTrack_) lastPosition_ = position;
      position_.add(position);
      crossfadeTrigger();
    });
    QObject::connect(p, &MpvPlayer::durationChanged, [this, p](Duration duration) {
      if (p != activePlayer()) return;
      duration_.add(duration);
      deriveState();
    });
    QObject::connect(p, &MpvPlayer::bufferedChanged, [this, p](Duration buffered) {
      if (p == activePlayer()) buffered_.add(buffered);
    });
    QObject::connect(p, &MpvPlayer::bufferingChanged, [this, p](bool) {
      if (p == activePlayer()) deriveState();
    });
    QObject::connect(p, &MpvPlayer::completedChanged, [this, p](bool completed) {
      if (p == activePlayer()) onCompleted(completed);
    });
    QObject::connect(p, &MpvPlayer::volumeChanged, [this, p](double volume) {
      // The backend counts 0 to 100 and the engine 0 to 1. Levels reported during a crossfade are
      // steps of the ramp, not the volume the user chose, so they are not published.
      if (p == activePlayer() && !isCrossfading_) volume_.add(std::clamp(volume / 100.0, 0.0, 1.0));
    });
  }
  for (MpvPlayer* p : {playerA_.get(), playerB_.get()}) {
    // Connected for both players without a check of the role: a standby's errors are recorded too
    // and looked at again when it takes over.
    QObject::connect(p, &MpvPlayer::errorOccurred, [this, p](const QString& text) {
      auto diagnostic = handlePlayerDiagnostic(p, text);
    });
  }
  // These keep each player's real level, active or not and during fades as well, so a crossfade
  // can begin from what is heard.
  QObject::connect(playerA_.get(), &MpvPlayer::volumeChanged,
                   [this](double volume) { lastBackendVolumeA_ = volume; });
  QObject::connect(playerB_.get(), &MpvPlayer::volumeChanged,
                   [this](double volume) { lastBackendVolumeB_ = volume; });
}

void PlayerEngine::setLoadingState() {
  if (!hasMedia()) phase_ = TrackPhase::loading;
  state_.add(EngineState::loading);
}

// Computes the public state from the active player's snapshot while a track is there. Buffering
// goes first; no duration, no position and no playing means that the file has not come up yet;
// anything else is ready. Without a track the state falls back to idle, unless one is being loaded
// or an error is showing.
void PlayerEngine::deriveState() {
  if (hasMedia()) {
    const auto& snap = activePlayer()->state();
    // mpv pauses at the end of a file and may report that after the end itself: a track that
    // has ended stays ended until its player leaves the end.
    if (snap.completed && state() == EngineState::completed) return;
    if (snap.buffering) {
      state_.add(EngineState::buffering);
    } else if (!isCrossfading_ && snap.duration.count() < 1 && snap.position.count() < 1 &&
               !snap.playing) {
      state_.add(EngineState::loading);
    } else {
      state_.add(EngineState::ready);
    }
    return;
  }
  if (phase_ != TrackPhase::loading && state() != EngineState::error)
    state_.add(EngineState::idle);
}

void PlayerEngine::cancelFades() {
  faderOut_.cancel();
  faderIn_.cancel();
  crossfadeTimer_->stop();
}

void PlayerEngine::beginTrackSwitch() {
  isSwitchingTrack_ = true;
  lastPosition_ = Duration{0};
}

// Replaces the current track on the active player. The engine's own fields are reset before the
// first wait, so whatever runs meanwhile sees a loading engine and no crossfade. A call overtaken
// by a newer one answers EngineCanceled, even if it failed, and leaves the published state alone.
QCoro::Task<EngineResult> PlayerEngine::openDirect(QString uri, bool play, HeaderMap headers,
                                                   std::optional<Duration> initialPosition) {
  isSwitchingTrack_ = false;
  lastPosition_ = initialPosition.value_or(Duration{0});
  // Raising the generation makes the operations still waiting give up at their next check.
  const quint64 token = ++generation_;
  // An error recorded for the old track would otherwise be blamed on the new one as soon as the
  // player reports idle.
  playerDiagnostics_.remove(activePlayer());
  // A crossfade cut short would leave the old track playing on the other player.
  if (isCrossfading_ && crossfadeOutgoing_ && crossfadeOutgoing_ != activePlayer()) {
    auto stopOld = stopPlayer(crossfadeOutgoing_);
  }
  crossfadeOutgoing_ = crossfadeIncoming_ = nullptr;
  cancelFades();
  isCrossfading_ = false;
  phase_ = TrackPhase::none;
  setLoadingState();
  const auto openTrack = [&]() -> QCoro::Task<EngineResult> {
    auto configured = nativeConfigured();
    co_await configured;
    if (!current(token)) co_return EngineCanceled{};
    // Picked after the wait and the check, not before, so it is the player that is active now.
    MpvPlayer* active = activePlayer();
    // The player may still be at a level left by a fade or a silent preload, so the user's volume
    // is set before the file opens.
    auto volume = active->setVolume(userVolume_ * 100);
    co_await volume;
    auto open = active->open(uri, headers, initialPosition, play);
    co_await open;
    if (!current(token)) co_return EngineCanceled{};
    // Has to precede deriveState, which goes by whether there is a track.
    phase_ = TrackPhase::open;
    if (equalizerEnabled_) {
      auto eq = applyEqualizerToPlayer(active);
      co_await eq;
    }
    deriveState();
    co_return EngineSuccess{};
  };
  auto opening = settle(openTrack);
  auto opened = co_await opening;
  if (!opened.failed()) co_return std::move(*opened.value);
  if (!current(token)) co_return EngineCanceled{};
  triggerEngineFailure(opened.errorText());
  co_return playerEngineFailure(opened.error);
}

// Loads the next track, paused and silent, on the standby player. Returns true when it is loaded,
// was loaded already, or is noted for after a running crossfade; false when it failed or a switch
// overtook it.
QCoro::Task<bool> PlayerEngine::preloadNext(QString uri, HeaderMap headers) {
  if (isPreloaded_ && preloadedUri_ == uri && headers == preloadedHeaders_) co_return true;
  // During a crossfade the other player is still in use, so the request is only noted;
  // onCrossfadeEnd carries it out.
  if (isCrossfading_) {
    pendingPreloadUri_ = uri;
    pendingPreloadHeaders_ = headers;
    preloadedUri_ = uri;
    preloadedHeaders_ = headers;
    co_return true;
  }
  // A hand-over while this waits makes the player being loaded the active one: loading on
  // into it would replace the track that is playing, and the flags would name the wrong player.
  MpvPlayer* standby = nullptr;
  const auto overtaken = [this, &standby] {
    return closing_ || isCrossfading_ || standbyPlayer() != standby;
  };
  const auto preload = [&]() -> QCoro::Task<bool> {
    auto configured = nativeConfigured();
    co_await configured;
    // Chosen after the wait, because a switch during it may have exchanged the roles. From here on
    // overtaken() compares the current standby with this one.
    standby = standbyPlayer();
    if (overtaken()) co_return false;
    playerDiagnostics_.remove(standby);
    auto volume = standby->setVolume(0);
    co_await volume;
    if (overtaken()) {
      logInfo("Preload overtaken by a track switch: " + uri);
      co_return false;
    }
    // open sends several requests. The check passed along stops it between them, before loadfile
    // can replace a track that has become the active one.
    auto open = standby->open(uri, headers, std::nullopt, false, [&] { return !overtaken(); });
    co_await open;
    if (overtaken()) {
      logInfo("Preload overtaken by a track switch: " + uri);
      co_return false;
    }
    preloadedUri_ = uri;
    preloadedHeaders_ = headers;
    // Set after the load command succeeded, because activatePreloaded and crossfadeToPreloaded
    // take this flag as leave to start the standby.
    isPreloaded_ = true;
    pendingPreloadUri_.reset();
    pendingPreloadHeaders_.reset();
    logInfo("Preloaded next track: " + uri);
    co_return true;
  };
  auto preloading = settle(preload);
  const auto preloaded = co_await preloading;
  if (!preloaded.failed()) co_return *preloaded.value;
  // When overtaken, the preload fields may already describe the newer situation, so they are not
  // reset.
  if (overtaken()) co_return false;
  logInfo("Preload failed: " + preloaded.errorText());
  preloadedUri_.reset();
  preloadedHeaders_.reset();
  isPreloaded_ = false;
  co_return false;
}

QCoro::Task<> PlayerEngine::clearPreload() {
  preloadedUri_.reset();
  preloadedHeaders_.reset();
  isPreloaded_ = false;
  pendingPreloadUri_.reset();
  pendingPreloadHeaders_.reset();
  // During a crossfade the standby may be the track still fading out; onCrossfadeEnd stops that
  // one.
  if (!isCrossfading_) {
    auto stop = stopPlayer(standbyPlayer());
    co_await stop;
  }
}

QCoro::Task<> PlayerEngine::stopPlayer(MpvPlayer* player) {
  playerDiagnostics_.remove(player);
  auto stop =
      logged(kPlayerEngineLog, QStringLiteral("Stopping a player failed: "), player->stop());
  co_await stop;
}

// Switches to the preloaded track without a fade. If the preload was only noted, the track is
// opened directly on the active player; with neither, the answer is a "Not preloaded" failure and
// nothing changes.
QCoro::Task<EngineResult> PlayerEngine::activatePreloaded(bool play) {
  if (!isPreloaded_ || !preloadedUri_) {
    if (pendingPreloadUri_) {
      const QString uri = *std::exchange(pendingPreloadUri_, std::nullopt);
      const HeaderMap headers = std::exchange(pendingPreloadHeaders_, std::nullopt);
      auto open = openDirect(uri, play, headers);
      co_return co_await open;
    }
    co_return notPreloaded();
  }
  const quint64 token = ++generation_;
  cancelFades();
  isCrossfading_ = false;
  // The end of the old track was signalled early for the crossfade. Back to open, so the end of
  // the next track can be signalled again.
  if (phase_ == TrackPhase::endSignalled) phase_ = TrackPhase::open;
  setLoadingState();
  beginTrackSwitch();
  MpvPlayer* outgoing = activePlayer();
  MpvPlayer* incoming = standbyPlayer();
  const auto handOver = [&]() -> QCoro::Task<EngineResult> {
    // Started but not awaited, so the old track's stop does not delay the new one.
    auto stopOutgoing = stopPlayer(outgoing);
    if (!current(token)) co_return EngineCanceled{};
    auto volume = incoming->setVolume(userVolume_ * 100);
    co_await volume;
    if (!current(token)) co_return EngineCanceled{};
    if (play) {
      auto start = startStandby(incoming);
      co_await start;
    }
    if (!current(token)) co_return EngineCanceled{};
    // The roles are exchanged after the new track has started. If starting fails, the engine still
    // points at the old player and the incoming one is stopped below.
    auto takeOver = takeOverStandby();
    co_await takeOver;
    co_return EngineSuccess{};
  };
  auto handingOver = settle(handOver);
  auto handedOver = co_await handingOver;
  if (!handedOver.failed()) co_return std::move(*handedOver.value);
  if (!current(token)) co_return EngineCanceled{};
  isSwitchingTrack_ = false;
  auto stopIncoming = stopPlayer(incoming);
  isPreloaded_ = false;
  triggerEngineFailure(handedOver.errorText());
  co_return playerEngineFailure(handedOver.error);
}

// Starts the preloaded track and on failure opens it again from the beginning, playing. It reads
// preloadedUri_, so it has to run before takeOverStandby clears it. A second failure is thrown to
// the caller.
QCoro::Task<> PlayerEngine::startStandby(MpvPlayer* incoming) {
  auto attempt = settle(incoming->play());
  const auto outcome = co_await attempt;
  if (!outcome.failed()) co_return;
  // The standby waited paused since its preload; a stream whose connection dropped meanwhile
  // cannot start, and opening it again is its one retry.
  log::error(kPlayerEngineLog, QStringLiteral("The standby player could not start: "),
             outcome.error);
  logInfo("Socket dropped while idle on standby. Executing fallback re-open.");
  auto reopen =
      incoming->open(preloadedUri_.value_or(QString()), preloadedHeaders_, std::nullopt, true);
  co_await reopen;
}

QCoro::Task<> PlayerEngine::takeOverStandby() {
  isPreloaded_ = false;
  preloadedUri_.reset();
  phase_ = TrackPhase::open;
  swapActivePlayer();
  if (equalizerEnabled_) {
    auto eq = applyEqualizerToPlayer(activePlayer());
    co_await eq;
  }
}

void PlayerEngine::swapActivePlayer() {
  // From here on the handlers in buildSubscriptions accept the other player. What it signalled on
  // standby was ignored, so its snapshot is published below.
  activeIsA_ = !activeIsA_;
  isSwitchingTrack_ = false;
  MpvPlayer* active = activePlayer();
  const auto& snap = active->state();
  lastPosition_ = snap.position;
  playing_.add(snap.playing);
  position_.add(snap.position);
  duration_.add(snap.duration);
  buffered_.add(snap.buffered);
  deriveState();
  // An error recorded on standby did no more than drop the preload. It is examined again now, when
  // it can mean that the current track has failed.
  auto it = playerDiagnostics_.find(active);
  if (it != playerDiagnostics_.end()) {
    auto diagnostic = handlePlayerDiagnostic(active, *it);
  }
}

// Starts the preloaded track silently, makes it the active one and then lets both ramps run. It
// returns once they have started; crossfadeTimer_ calls onCrossfadeEnd after the duration.
QCoro::Task<EngineResult> PlayerEngine::crossfadeToPreloaded(Duration duration) {
  if (!isPreloaded_) {
    if (pendingPreloadUri_) {
      const QString uri = *std::exchange(pendingPreloadUri_, std::nullopt);
      const HeaderMap headers = std::exchange(pendingPreloadHeaders_, std::nullopt);
      auto open = openDirect(uri, true, headers);
      co_return co_await open;
    }
    co_return notPreloaded();
  }
  cancelFades();
  const quint64 token = ++generation_;
  // Set before the first wait, so preloads keep off the standby and the levels of the ramps are
  // not published as the user's volume.
  isCrossfading_ = true;
  if (phase_ == TrackPhase::endSignalled) phase_ = TrackPhase::open;
  setLoadingState();
  beginTrackSwitch();
  MpvPlayer* outgoing = activePlayer();
  MpvPlayer* incoming = standbyPlayer();
  // The level last reported by the backend, not userVolume_: the outgoing player may be somewhere
  // else after an interrupted fade, and starting from the user's volume would be heard as a jump.
  const double startLevel = lastBackendVolume(outgoing);
  const auto fadeOver = [&]() -> QCoro::Task<EngineResult> {
    auto silent = incoming->setVolume(0);
    co_await silent;
    auto start = startStandby(incoming);
    co_await start;
    // By now the incoming track is playing, so giving up has to stop it as well.
    if (!current(token)) {
      auto stopIncoming = stopPlayer(incoming);
      co_return EngineCanceled{};
    }
    auto takeOver = takeOverStandby();
    co_await takeOver;
    // Set after the swap. Until then both are null, which is how pause tells that the incoming
    // player is still the standby.
    crossfadeOutgoing_ = outgoing;
    crossfadeIncoming_ = incoming;
    auto fadeOut = faderOut_.fade(outgoing, duration, startLevel, 0);
    auto fadeIn = faderIn_.fade(incoming, duration, 0, userVolume_ * 100);
    crossfadeTimer_->start(std::max<qint64>(0, wholeMs(duration)));
    co_return EngineSuccess{};
  };
  auto fading = settle(fadeOver);
  auto faded = co_await fading;
  if (!faded.failed()) co_return std::move(*faded.value);
  if (!current(token)) co_return EngineCanceled{};
  isSwitchingTrack_ = false;
  cancelFades();
  isCrossfading_ = false;
  // The active player may have been left silent or partly faded, so it gets the user's volume
  // back; the result is not awaited.
  auto restore = activePlayer()->setVolume(userVolume_ * 100);
  triggerEngineFailure(faded.errorText());
  co_return playerEngineFailure(faded.error);
}

// Ends a crossfade, by the timer or early by a pause: stops the outgoing player, brings both to
// the user's volume and starts a preload noted meanwhile.
QCoro::Task<> PlayerEngine::onCrossfadeEnd() {
  MpvPlayer* outgoing = crossfadeOutgoing_;
  MpvPlayer* incoming = crossfadeIncoming_;
  // The pointers are taken into locals and cleared before the first wait, so a second call finds
  // nothing to stop.
  crossfadeOutgoing_ = crossfadeIncoming_ = nullptr;
  faderOut_.cancel();
  faderIn_.cancel();
  if (outgoing) {
    auto stop = stopPlayer(outgoing);
    co_await stop;
  }
  for (MpvPlayer* p : {outgoing, incoming}) {
    // Closing the players makes the waits above end while the engine is being destroyed; this
    // keeps the loop from calling a player then.
    if (!p || closing_) continue;
    auto level = logged(kPlayerEngineLog, QStringLiteral("Restoring a player's volume failed: "),
                        p->setVolume(userVolume_ * 100));
    co_await level;
  }
  // Lowered after the volumes are restored, so those steps are not published, and before
  // preloadNext, which would otherwise just note the request again.
  isCrossfading_ = false;
  if (pendingPreloadUri_ && !closing_) {
    const QString uri = *std::exchange(pendingPreloadUri_, std::nullopt);
    const HeaderMap headers = std::exchange(pendingPreloadHeaders_, std::nullopt);
    auto preload = preloadNext(uri, headers);
  }
}

void PlayerEngine::crossfadeTrigger() {
  // Without a successor on the standby player there is nothing to fade into: ending early would
  // only cut off the last seconds of the track, so the real end of the file completes it.
  if (phase_ != TrackPhase::open || crossfadeDuration.count() <= 0 || isCrossfading_ ||
      loopMode_ == LoopMode::one || duration().count() <= 0 || !hasPreload())
    return;
  const qint64 remaining = wholeMs(duration() - position());
  // With a 5 s crossfade in a 200 s track, the position 195.2 s leaves 4800 ms and signals the
  // end. In the last 50 ms there is no time left to fade, so the file's real end is awaited.
  if (remaining <= wholeMs(crossfadeDuration) && remaining > 50) {
    // Changed before the signal, because further positions keep arriving in the same window and
    // would each report the end again.
    phase_ = TrackPhase::endSignalled;
    handleCompletion();
  }
}

// Separates a real end from a stream that broke off, which mpv can report the same way. In a 200 s
// track a last position of 199 s counts as finished and 150 s as a failure. Without a known
// duration, having played at all is enough.
void PlayerEngine::onCompleted(bool completed) {
  if (!completed || phase_ != TrackPhase::open) return;
  const Duration dur = duration();
  if ((dur.count() > 0 && dur - lastPosition_ > std::chrono::seconds(2)) ||
      (dur.count() <= 0 && lastPosition_.count() <= 0)) {
    logInfo(QString("Abnormal EOF detected (pos: %1 ms, dur: %2 ms). Routing to error handler.")
                .arg(wholeMs(lastPosition_))
                .arg(wholeMs(dur)));
    triggerEngineFailure("Abnormal EOF: Connection dropped prematurely");
    return;
  }
  handleCompletion();
}

void PlayerEngine::handleCompletion() {
  if (!hasMedia() || loopMode_ == LoopMode::one) return;
  state_.add(EngineState::completed);
  completion_.add();
}

// Leads every playback failure into the error state. Failures after the first are ignored until
// the state changes, so one breakdown that logs several errors is reported once. The state is
// published before the text, so a listener to errors_ already finds the engine in error.
void PlayerEngine::triggerEngineFailure(const QString& text) {
  if (state() == EngineState::error) return;
  phase_ = TrackPhase::none;
  playing_.add(false);
  state_.add(EngineState::error);
  errors_.add(text);
}

// An error in mpv's log does not have to end playback. The text is therefore recorded, and the
// player is asked whether it has gone idle; both together count as a failure.
QCoro::Task<> PlayerEngine::handlePlayerDiagnostic(MpvPlayer* player, QString text) {
  logInfo("Native diagnostic: " + text);
  if (!player->isNative()) {
    if (player == activePlayer()) triggerEngineFailure(text);
    co_return;
  }
  playerDiagnostics_.insert(player, text);
  const quint64 token = generation_;
  auto read = logged(kPlayerEngineLog, QStringLiteral("Reading the player's idle state failed: "),
                     [&] { return player->getProperty("idle-active"); });
  const auto idle = co_await read;
  if (!idle) co_return;
  // The answer may arrive after another track was requested; idleness would then say nothing about
  // the track the error came from.
  if (!closing_ && generation_ == token && *idle == "yes") handleNativeIdle(player);
}

// Reached from the idle observer and from the diagnostic, since either may come first. Idle
// without a recorded error is an ordinary stop. On the standby it costs just the preload, so the
// next track is not started from a player that holds nothing.
void PlayerEngine::handleNativeIdle(MpvPlayer* player) {
  auto it = playerDiagnostics_.find(player);
  if (it == playerDiagnostics_.end()) return;
  if (player == activePlayer()) {
    if (hasMedia()) triggerEngineFailure(*it);
  } else {
    isPreloaded_ = false;
  }
}

QCoro::Task<> PlayerEngine::stop(bool keepLoadingState) {
  isSwitchingTrack_ = false;
  lastPosition_ = Duration{0};
  // Makes openings and switches still in progress end as canceled instead of bringing a track back
  // after the stop.
  ++generation_;
  playerDiagnostics_.clear();
  cancelFades();
  crossfadeOutgoing_ = crossfadeIncoming_ = nullptr;
  isCrossfading_ = isPreloaded_ = false;
  preloadedUri_.reset();
  preloadedHeaders_.reset();
  pendingPreloadUri_.reset();
  pendingPreloadHeaders_.reset();
  // A track asked for before the stop is still coming: the state stays loading.
  phase_ = keepLoadingState && phase_ != TrackPhase::none ? TrackPhase::loading : TrackPhase::none;
  position_.add(Duration{0});
  duration_.add(Duration{0});
  buffered_.add(Duration{0});
  playing_.add(false);
  auto attempt = settle([&]() -> QCoro::Task<> {
    // Both stops are sent before either is awaited, so two tracks in a crossfade fall silent
    // together.
    auto a = playerA_->stop();
    auto b = playerB_->stop();
    co_await a;
    co_await b;
    auto va = playerA_->setVolume(userVolume_ * 100);
    auto vb = playerB_->setVolume(userVolume_ * 100);
    co_await va;
    co_await vb;
  });
  const auto outcome = co_await attempt;
  if (outcome.failed()) logInfo("Stop error: " + outcome.errorText());
  // With keepLoadingState the state is left alone, so listeners see no idle between two tracks.
  if (!keepLoadingState) state_.add(EngineState::idle);
}

QCoro::Task<> PlayerEngine::seek(Duration position) {
  MpvPlayer* active = activePlayer();
  const qint64 durMs = wholeMs(active->state().duration);
  // Without a known duration there is no range to seek in, so the request is dropped.
  if (durMs <= 0) co_return;
  const Duration target =
      std::chrono::milliseconds(std::clamp<qint64>(wholeMs(position), 0, durMs));
  // Moved before the backend answers. If the file ends right after a seek close to its end,
  // onCompleted then measures from the target and not from where playback was. In a 200 s track a
  // request for 250 s goes to 200 s.
  lastPosition_ = target;
  auto seek = active->seek(target);
  co_await seek;
}

QCoro::Task<> PlayerEngine::play() {
  auto start = activePlayer()->play();
  co_await start;
}

QCoro::Task<> PlayerEngine::pause() {
  if (isCrossfading_) {
    // The fading-out track would go on sounding under the paused one: the crossfade ends here,
    // and a resume plays the new track at the user volume.
    crossfadeTimer_->stop();
    auto holdActive = activePlayer()->pause();
    if (!crossfadeOutgoing_) {
      // The players are not swapped yet: the incoming one is still the standby.
      auto holdIncoming = standbyPlayer()->pause();
      co_await holdActive;
      co_await holdIncoming;
      co_return;
    }
    auto end = onCrossfadeEnd();
    co_await holdActive;
    co_await end;
    co_return;
  }
  auto hold = activePlayer()->pause();
  co_await hold;
}

QCoro::Task<> PlayerEngine::setVolume(double volume) {
  // Takes 0 to 1, so 0.35 sends 35 to the players, and NaN counts as silence. During a crossfade
  // the value is stored and published but not sent, as the next tick would overwrite it;
  // onCrossfadeEnd applies it.
  userVolume_ = std::isnan(volume) ? 0.0 : std::clamp(volume, 0.0, 1.0);
  if (!isCrossfading_) {
    auto a = playerA_->setVolume(userVolume_ * 100);
    auto b = playerB_->setVolume(userVolume_ * 100);
    co_await a;
    co_await b;
  }
  volume_.add(userVolume_);
}

QCoro::Task<> PlayerEngine::setLoopMode(LoopMode mode) {
  loopMode_ = mode;
  // Set on both players, so a track already waiting on standby follows the same mode after the
  // swap.
  auto a = playerA_->setRepeatOne(mode == LoopMode::one);
  auto b = playerB_->setRepeatOne(mode == LoopMode::one);
  co_await a;
  co_await b;
}

// ---- Equaliser

double PlayerEngine::bandWidth(int index) {
  if (index <= 1) return 1.8;
  if (index >= 8) return 1.6;
  return 1.25;
}

// Builds one equalizer stage for each band that changes the sound. Band 3 at a gain of 3 gives
// "equalizer=f=250.0:t=o:w=1.25:g=3.00". Gains within 0.05 of zero are left out, and with none
// remaining the result is empty, which clears mpv's filter chain.
QString PlayerEngine::buildEqualizerFilter() const {
  QStringList parts;
  for (int i = 0; i < bands_.size(); ++i) {
    const double g = bands_[i].gain;
    if (std::abs(g) < 0.05) continue;
    parts << "equalizer=f=" + decimal(bands_[i].frequency) + ":t=o:w=" + decimal(bandWidth(i)) +
                 ":g=" + QString::number(g, 'f', 2);
  }
  if (parts.isEmpty()) return {};
  return "lavfi=[" + parts.join(',') + "]";
}

// Sends the current filter, or an empty one when the equalizer is off. A failure is logged and not
// passed on, so a rejected filter does not disturb the caller.
QCoro::Task<> PlayerEngine::applyEqualizer() {
  const QString filter = equalizerEnabled_ ? buildEqualizerFilter() : QString();
  logInfo("Applying EQ filter: " + (filter.isEmpty() ? QStringLiteral("<off>") : filter));
  auto attempt = settle([&]() -> QCoro::Task<> {
    if (isCrossfading_) {
      auto set = activePlayer()->setProperty("af", filter);
      co_await set;
    } else {
      auto a = playerA_->setProperty("af", filter);
      auto b = playerB_->setProperty("af", filter);
      co_await a;
      co_await b;
    }
  });
  const auto outcome = co_await attempt;
  if (outcome.failed()) logInfo("Equalizer apply error: " + outcome.errorText());
}

// Used for a player that has just opened a track or become active. It catches its own failure, so
// an equalizer error cannot make the open or the switch around it fail.
QCoro::Task<> PlayerEngine::applyEqualizerToPlayer(MpvPlayer* player) {
  const QString filter = equalizerEnabled_ ? buildEqualizerFilter() : QString();
  if (!player->isNative()) co_return;
  auto set = settle(player->setProperty("af", filter));
  const auto setOutcome = co_await set;
  if (setOutcome.failed()) logInfo("Equalizer apply to player error: " + setOutcome.errorText());
}

QCoro::Task<> PlayerEngine::setEqualizerEnabled(bool enabled) {
  equalizerEnabled_ = enabled;
  eqEnabled_.add(enabled);
  auto apply = applyEqualizer();
  co_await apply;
}

QCoro::Task<> PlayerEngine::setEqualizerBandGains(QList<double> gains) {
  // A shorter list leaves the remaining bands as they are, and surplus values are ignored.
  const int n = std::min<int>(gains.size(), kBandCount);
  for (int i = 0; i < n; ++i) bands_[i].gain = clampGain(gains[i]);
  QList<double> all;
  for (const auto& b : bands_) all << b.gain;
  eqGains_.add(all);
  // With the equalizer off, the gains are only stored and published; setEqualizerEnabled builds
  // the filter from them later.
  if (equalizerEnabled_) {
    auto apply = applyEqualizer();
    co_await apply;
  }
}

QCoro::Task<> PlayerEngine::setEqualizerBandGain(int index, double gain) {
  if (index < 0 || index >= kBandCount) co_return;
  bands_[index].gain = clampGain(gain);
  QList<double> all;
  for (const auto& b : bands_) all << b.gain;
  eqGains_.add(all);
  if (equalizerEnabled_) {
    auto apply = applyEqualizer();
    co_await apply;
  }
}

QCoro::Task<> PlayerEngine::resetEqualizer() {
  for (auto& b : bands_) b.gain = 0.0;
  eqGains_.add(QList<double>(kBandCount, 0.0));
  // Runs even when the equalizer is off; the filter is empty in both cases, since every gain is
  // now zero.
  auto apply = applyEqualizer();
  co_await apply;
}

}  // namespace corvane::app::player
