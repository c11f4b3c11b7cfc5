#include "app/services/corvane_music_player.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include "app/core/adapters/track_adapter.h"
#include "app/core/constants/sentinel_values.h"
#include "app/service_locator.h"
#include "app/core/log/named_log.h"
#include "app/core/services/snackbar_service.h"
#include "app/core/utils/settle.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"
#include "app/plugins/utils/media_id.h"
#include "app/services/audio_session.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/services/db/db_provider.h"
#include "app/services/meta_resolver/smart_track_replacement_service.h"
#include "app/core/log/named_log.h"
#include "app/services/player/player_errors.h"
#include "app/services/player/recently_played_tracker.h"

namespace corvane::app::player {

using bridge::Track;
using namespace std::chrono_literals;

namespace {

constexpr const char* kCorvaneMusicPlayerLog = "CorvaneMusicPlayer";
constexpr auto kResolveLimit = 45s;
constexpr auto kSeekStep = 5s;

void corvaneMusicPlayerLog(const QString& message) { log::info(kCorvaneMusicPlayerLog, message); }

AudioProcessingState toProcessingState(EngineState s) {
  switch (s) {
    case EngineState::idle:
      return AudioProcessingState::idle;
    case EngineState::loading:
      return AudioProcessingState::loading;
    case EngineState::buffering:
      return AudioProcessingState::buffering;
    case EngineState::ready:
      return AudioProcessingState::ready;
    case EngineState::completed:
      return AudioProcessingState::completed;
    case EngineState::error:
      return AudioProcessingState::error;
  }
  return AudioProcessingState::idle;
}

HeaderMap toHeaderMap(const std::optional<QHash<QString, QString>>& headers) {
  if (!headers) return std::nullopt;
  QList<std::pair<QString, QString>> pairs;
  for (auto it = headers->begin(); it != headers->end(); ++it) pairs.append({it.key(), it.value()});
  return bridge::SharedList<std::pair<QString, QString>>(std::move(pairs));
}

QString uriText(const QUrl& uri) {
  return uri.isLocalFile() ? uri.toLocalFile() : uri.toString(QUrl::FullyEncoded);
}

}  // namespace

QString toString(PlaylistPlayAction action) {
  static const char* names[] = {"resume", "resyncAndResume", "load"};
  return QStringLiteral("PlaylistPlayAction.") + names[static_cast<int>(action)];
}

struct CorvaneMusicPlayer::PlayRequest {
  enum class State { pending, completed, canceled };
  State state = State::pending;
  QString title;
  plugins::SharedFuture<void> outcome;

  bool alive() const { return state != State::canceled; }
  void complete() {
    if (state != State::pending) return;
    state = State::completed;
    outcome.complete();
  }
  void cancel() {
    if (state != State::pending) return;
    state = State::canceled;
    corvaneMusicPlayerLog("Track load cancelled: " + title);
    outcome.complete();
  }
};

CorvaneMusicPlayer::CorvaneMusicPlayer()
    : CorvaneMusicPlayer(Options{
          db::DBProvider::db,
          ServiceLocator::pluginServiceSlot.isSet() ? &ServiceLocator::pluginService() : nullptr,
          &AudioSession::instance()}) {}

CorvaneMusicPlayer::CorvaneMusicPlayer(Options options)
    : options_(std::move(options)), currentTrack_(trackNull()) {
  loopMode_ = std::make_unique<ValueStream<LoopMode>>(LoopMode::off);
  trackLoading_ = std::make_unique<ValueStream<bool>>(false);
  persistDebounce_ = std::make_unique<QTimer>();
  persistDebounce_->setSingleShot(true);
  persistDebounce_->setInterval(1000);
  QObject::connect(persistDebounce_.get(), &QTimer::timeout,
                   [this] { auto persist = queueManager_->persistQueueState(); });
  // A change still waiting for its debounce when the program ends is written at once; the
  // database is open by then, so the write finishes before the event loop is gone.
  if (auto* application = QCoreApplication::instance()) {
    QObject::connect(application, &QCoreApplication::aboutToQuit, persistDebounce_.get(), [this] {
      if (!persistDebounce_->isActive()) return;
      persistDebounce_->stop();
      auto persist = queueManager_->persistQueueState();
    });
  }
  initEngine();
  initModules();
  initSubscriptions();
  setupInterruptionListeners();
  auto settings = restoreEngineSettings();
  auto session = restoreLastSession();
}

CorvaneMusicPlayer::~CorvaneMusicPlayer() {
  // Work still waiting on the engine wakes up with an error while the player's fields are
  // alive; canceled requests make it stop there.
  *alive_ = false;
  if (pendingPlay_) pendingPlay_->cancel();
  if (resolveOperation_) resolveOperation_->cancel();
  if (preResolveOperation_) preResolveOperation_->cancel();
  subscriptions_.clear();
  interruptionSubscription_.cancel();
  noisySubscription_.cancel();
  relatedTimer_.reset();
  persistDebounce_->stop();
  tracker_.reset();
  engine_.reset();
}

QCoro::Task<> CorvaneMusicPlayer::sessionRestored() const {
  auto wait = sessionRestored_.get();
  co_await wait;
}

void CorvaneMusicPlayer::initEngine() { engine_ = std::make_unique<PlayerEngine>(); }

void CorvaneMusicPlayer::initModules() {
  errorHandler_ = std::make_unique<PlayerErrorHandler>();
  QObject::connect(&errorHandler_->messages(), &PlayerMessages::message, &messages_,
                   &PlayerMessages::message);
  queueManager_ = std::make_unique<QueueManager>(options_.db);
  relatedSongsManager_ = std::make_unique<RelatedSongsManager>(options_.pluginService, options_.db);
  resolver_ = std::make_shared<MediaResolverService>(options_.pluginService, options_.db);
  replacements_.reset();
  if (options_.pluginService)
    replacements_ = std::make_shared<plugins::SmartTrackReplacementService>(*options_.pluginService,
                                                                            options_.db);
  errorHandler_->onSkip = [this] { auto skip = internalSkipToNext(); };
  errorHandler_->onRetry = [this] { auto retry = retryCurrentTrack(); };
  errorHandler_->onCircuitBreak = [this] { auto stop = circuitBreakerStop(); };
  relatedSongsManager_->onAppend = [this](const QList<Track>& tracks, bool requeuePlayed) {
    queueManager_->addTracks(tracks, requeuePlayed);
  };
  tracker_ = std::make_unique<RecentlyPlayedTracker>(
      *engine_, [this] { return queueManager_->currentTrack(); }, options_.db);
}

QCoro::Task<> CorvaneMusicPlayer::circuitBreakerStop() {
  cancelPendingPlay();
  if (resolveOperation_) resolveOperation_->cancel();
  if (preResolveOperation_) preResolveOperation_->cancel();
  publishProcessingState(AudioProcessingState::error, false);
  auto stop = engine_->stop();
  co_await stop;
  if (presence_) presence_->clearPresence();
}

void CorvaneMusicPlayer::initSubscriptions() {
  subscriptions_.clear();
  auto onEngineChange = [this](const auto&) {
    const auto key = std::make_tuple(engine_->state(), engine_->playing(), engine_->buffered(),
                                     engine_->speed());
    if (lastBroadcast_ == key) return;
    lastBroadcast_ = key;
    broadcastPlaybackState(engine_->state(), engine_->playing(), engine_->position(),
                           engine_->buffered(), engine_->speed());
  };
  lastBroadcast_.reset();
  subscriptions_.push_back(engine_->stateStream().listen(onEngineChange));
  subscriptions_.push_back(engine_->playingStream().listen(onEngineChange));
  subscriptions_.push_back(engine_->bufferedStream().listen(onEngineChange));
  subscriptions_.push_back(engine_->speedStream().listen(onEngineChange));
  subscriptions_.push_back(engine_->positionStream().listen([this](Duration p) {
    if (p.count() <= 0 || engine_->state() != EngineState::ready || !engine_->playing()) return;
    if (auto current = queueManager_->currentTrack())
      errorHandler_->markTrackSuccess(current->id());
  }));
  subscriptions_.push_back(engine_->volumeStream().listen([this](double v) {
    if (volume.value() != v) volume.add(v);
  }));
  subscriptions_.push_back(
      engine_->completionStream().listen([this](auto&) { onTrackCompleted(); }));
  subscriptions_.push_back(engine_->errorStream().listen([this](const QString& text) {
    corvaneMusicPlayerLog("Engine error: " + text);
    const auto current = queueManager_->currentTrack();
    if (!current) return;
    if (engine_->lastPosition().count() > 0) startPosition_ = engine_->lastPosition();
    if (playIntent_)
      errorHandler_->handleError(PlayerErrorHandler::categorizeError(text), text, current);
  }));
  // The list the queue starts with is not a change: storing it could overwrite the stored
  // queue before it has been read back.
  auto initial = std::make_shared<bool>(true);
  subscriptions_.push_back(
      queueManager_->tracksStream().listen([this, initial](const TrackList& list) {
        QList<platform::MediaItem> items;
        for (const auto& t : *list) items.append(trackToMediaItem(t));
        queue.add(items);
        refreshPreloadIfStale();
        if (!std::exchange(*initial, false) && !queueManager_->isRestoring()) schedulePersist();
      }));
  relatedTimer_ = std::make_unique<QTimer>();
  relatedTimer_->setInterval(15000);
  QObject::connect(relatedTimer_.get(), &QTimer::timeout, [this] {
    if (engine_->playing()) auto check = checkRelatedSongs();
  });
  relatedTimer_->start();
}

void CorvaneMusicPlayer::setupInterruptionListeners() {
  AudioSession* session = options_.audioSession;
  if (!session) return;
  audioSession_ = session;
  interruptionSubscription_.cancel();
  noisySubscription_.cancel();
  interruptionSubscription_ = session->interruptionEventStream.listen(
      [this](const AudioInterruptionEvent& e) { handleInterruptionSync(e); });
  noisySubscription_ =
      session->becomingNoisyEventStream.listen([this](auto&) { onHeadphonesUnplugged(); });
}

void CorvaneMusicPlayer::handleInterruptionSync(const AudioInterruptionEvent& event) {
  if (event.type == AudioInterruptionType::duck) {
    if (!volumeBeforeDuck_) volumeBeforeDuck_ = engine_->volume();
    auto set = engine_->setVolume(std::clamp(engine_->volume() * 0.35, 0.0, 1.0));
    return;
  }
  auto hold = engine_->pause();
}

void CorvaneMusicPlayer::onHeadphonesUnplugged() { auto hold = engine_->pause(); }

QCoro::Task<> CorvaneMusicPlayer::restoreEngineSettings() {
  const auto restore = [&]() -> QCoro::Task<> {
    db::SettingsDAO settings(options_.db);
    auto readFade = settings.getSettingStr("crossfadeDuration");
    const auto fade = co_await readFade;
    bool ok = false;
    const int seconds = fade ? fade->trimmed().toInt(&ok) : 0;
    engine_->crossfadeDuration = std::chrono::seconds(ok ? seconds : 0);
    auto readSource = settings.getSettingStr("eqSource");
    const auto source = co_await readSource;
    if (source == QStringLiteral("device")) {
      auto off = engine_->setEqualizerEnabled(false);
      co_await off;
      co_return;
    }
    auto readGains = settings.getSettingStr("eqBandGains");
    const auto gains = co_await readGains;
    if (gains) {
      QList<double> values;
      bool usable = false;
      const auto doc = QJsonDocument::fromJson(gains->toUtf8());
      if (doc.isArray()) {
        usable = true;
        for (const auto& v : doc.array()) {
          if (!v.isDouble()) {
            usable = false;
            break;
          }
          values << v.toDouble();
        }
      }
      if (usable && values.size() == PlayerEngine::kBandCount) {
        auto apply =
            logged(kCorvaneMusicPlayerLog, QStringLiteral("Restoring the equalizer gains failed: "),
                   engine_->setEqualizerBandGains(values));
        co_await apply;
      }
    }
    auto readEnabled = settings.getSettingBool("eqEnabled", false);
    const auto enabled = co_await readEnabled;
    auto apply = engine_->setEqualizerEnabled(enabled.value_or(false));
    co_await apply;
  };
  auto restoring = settle(restore);
  const auto restored = co_await restoring;
  if (restored.failed())
    corvaneMusicPlayerLog("restoreEngineSettings failed: " + restored.errorText());
}

QCoro::Task<> CorvaneMusicPlayer::restoreLastSession() {
  auto attempt = settle([&]() -> QCoro::Task<> {
    auto restore = queueManager_->restoreQueueState();
    const bool restored = co_await restore;
    if (restored) {
      // Shown, not played: the engine stays idle and a later play starts from the beginning.
      if (auto current = queueManager_->currentTrack()) updateCurrentTrack(*current);
    }
  });
  const auto outcome = co_await attempt;
  if (outcome.failed()) corvaneMusicPlayerLog("Session restore failed: " + outcome.errorText());
  sessionRestored_.complete();
}

void CorvaneMusicPlayer::updateCurrentTrack(const Track& track) {
  currentTrack_ = track;
  mediaItem.add(trackToMediaItem(track));
}

void CorvaneMusicPlayer::schedulePersist() {
  if (queueManager_->isRestoring()) return;
  persistDebounce_->start();
}

QCoro::Task<bool> CorvaneMusicPlayer::activateAudioSession() {
  const auto activate = [&]() -> QCoro::Task<bool> {
    if (!audioSession_) audioSession_ = options_.audioSession;
    if (!audioSession_) co_return true;
    auto activating = audioSession_->setActive(true);
    co_return co_await activating;
  };
  auto activating = settle(activate);
  const auto activated = co_await activating;
  if (!activated.failed()) co_return *activated.value;
  corvaneMusicPlayerLog("setActive(true) failed: " + activated.errorText());
  co_return false;
}

QCoro::Task<> CorvaneMusicPlayer::deactivateAudioSession() {
  if (!audioSession_) co_return;
  auto deactivate =
      logged(kCorvaneMusicPlayerLog, QStringLiteral("Releasing the audio session failed: "),
             audioSession_->setActive(false));
  co_await deactivate;
}

void CorvaneMusicPlayer::cancelPendingPlay() {
  if (pendingPlay_) pendingPlay_->cancel();
  pendingPlay_.reset();
  // A canceled request goes quiet without touching the loading flag; nothing loads any more.
  if (trackLoading_->value()) trackLoading_->add(false);
}

bool CorvaneMusicPlayer::isLoadingTrack() const {
  return pendingPlay_ && pendingPlay_->state != PlayRequest::State::completed;
}

QCoro::Task<> CorvaneMusicPlayer::enqueuePlayTrack(Track track, bool playWhenReady,
                                                   std::optional<Duration> initialPosition) {
  playIntent_ = playWhenReady;
  startPosition_ = initialPosition.value_or(Duration{0});
  schedulePersist();
  auto request = std::make_shared<PlayRequest>();
  request->title = track.title();
  auto previous = std::exchange(pendingPlay_, request);
  if (previous) previous->cancel();
  errorHandler_->registerAttempt(track.id());
  auto running = doPlay(track, request, playWhenReady, initialPosition);
  auto wait = request->outcome.get();
  co_await wait;
}

QCoro::Task<> CorvaneMusicPlayer::doPlay(Track track, std::shared_ptr<PlayRequest> request,
                                         bool playWhenReady,
                                         std::optional<Duration> initialPosition) {
  const auto alive = alive_;
  if (!request->alive()) co_return;
  const bool usePreloaded =
      engine_->hasPreload() && preloadedTrackId_ && *preloadedTrackId_ == track.id();
  std::optional<Track> playing;
  const auto play = [&]() -> QCoro::Task<> {
    updateCurrentTrack(track);
    if (playWhenReady) {
      auto activate = activateAudioSession();
      const bool granted = co_await activate;
      if (!request->alive()) co_return;
      if (!granted) {
        messages_.post(l10n::snackbarTexts().playerAudioFocusDenied());
        request->complete();
        co_return;
      }
    }
    if (resolveOperation_) resolveOperation_->cancel();
    engine_->setLoadingState();
    trackLoading_->add(true);
    EngineResult result;
    if (usePreloaded) {
      if (engine_->crossfadeDuration.count() > 0 && playIntent_) {
        auto fade = engine_->crossfadeToPreloaded(engine_->crossfadeDuration);
        result = co_await fade;
      } else {
        auto handOver = engine_->activatePreloaded(playWhenReady ? playIntent_ : false);
        result = co_await handOver;
      }
      clearPreloadedMarker();
      playing = track;
    } else {
      auto stop = engine_->stop(true);
      co_await stop;
      if (!request->alive()) co_return;
      resolveOperation_ =
          CancelableOperation<Resolved>::start(resolveWithFallback(track), kResolveLimit);
      auto op = resolveOperation_;
      auto wait = op->value();
      const auto resolved = co_await wait;
      if (!resolved || !request->alive()) co_return;
      playing = resolved->first;
      if (playing->id() != track.id()) {
        errorHandler_->registerAttempt(playing->id());
        updateCurrentTrack(*playing);
      }
      auto open = engine_->openDirect(uriText(resolved->second.uri), false,
                                      toHeaderMap(resolved->second.headers), initialPosition);
      result = co_await open;
    }
    if (!request->alive()) co_return;
    if (const auto* failure = std::get_if<EngineFailure>(&result)) {
      trackLoading_->add(false);
      errorHandler_->handleError(PlayerErrorHandler::categorizeError(failure->error),
                                 failure->message, playing);
      request->complete();
      co_return;
    }
    if (usePreloaded && initialPosition && initialPosition->count() > 0) {
      auto seekTo = engine_->seek(*initialPosition);
      co_await seekTo;
    }
    if (!request->alive()) co_return;
    if (!usePreloaded && playWhenReady && playIntent_) {
      auto start = engine_->play();
      co_await start;
    } else if (!playIntent_) {
      auto hold = engine_->pause();
      co_await hold;
    }
    trackLoading_->add(false);
    errorHandler_->clearError();
    preResolveNextTrack();
    auto related = checkRelatedSongs();
    request->complete();
  };
  auto attempt = settle(play);
  const auto played = co_await attempt;
  if (!played.failed() || !*alive) co_return;
  trackLoading_->add(false);
  if (!request->alive()) co_return;
  if (played.errorAs<TimeoutException>()) {
    errorHandler_->handleError(PlayerErrorType::networkDropped, "Network timeout", track);
    request->complete();
    co_return;
  }
  corvaneMusicPlayerLog("Play failed: " + track.title() + ": " + played.errorText());
  errorHandler_->handleError(PlayerErrorHandler::categorizeError(played.error), played.errorText(),
                             playing ? *playing : track);
  request->complete();
}

QCoro::Task<CorvaneMusicPlayer::Resolved> CorvaneMusicPlayer::resolveWithFallback(Track track) {
  // Resolutions outlive a dropped request and even the player (a revival, the end of the app):
  // the modules they use stay alive with them, and the player is touched only while it lives.
  const auto alive = alive_;
  const auto resolver = resolver_;
  const auto replacements = replacements_;
  const auto database = options_.db;
  const auto gone = [] { return std::runtime_error("The player was closed"); };
  auto resolving = settle(resolver->resolve(track));
  const auto resolved = co_await resolving;
  if (!resolved.failed()) co_return Resolved{track, *resolved.value};
  const std::exception_ptr first = resolved.error;
  auto should = shouldAutoReplace(database, track, first);
  if (!co_await should || !replacements) std::rethrow_exception(first);
  auto find = replacements->findAutoReplacements(track);
  const auto candidates = co_await find;
  for (const auto& candidate : candidates) {
    const auto replaceBy = [&]() -> QCoro::Task<Resolved> {
      auto resolve = resolver->resolve(candidate.track);
      ResolvedMediaSource source = co_await resolve;
      if (!*alive) throw gone();
      adoptReplacement(track, candidate);
      co_return Resolved{candidate.track, source};
    };
    auto replacing = settle(replaceBy);
    auto replaced = co_await replacing;
    if (!replaced.failed()) co_return std::move(*replaced.value);
    corvaneMusicPlayerLog("Replacement " + candidate.track.id() +
                          " unplayable: " + replaced.errorText());
  }
  replacements->forget(track.id());
  std::rethrow_exception(first);
}

QCoro::Task<bool> CorvaneMusicPlayer::shouldAutoReplace(db::DbFuture database, Track track,
                                                        std::exception_ptr error) {
  if (plugins::isLocalMediaId(track.id())) co_return false;
  if (PlayerErrorHandler::categorizeError(error) == PlayerErrorType::networkDropped)
    co_return false;
  auto read = db::SettingsDAO(database).getSettingBool("autoResolveUnavailableTracks");
  const auto enabled = co_await read;
  co_return enabled.value_or(true);
}

void CorvaneMusicPlayer::adoptReplacement(
    const Track& unplayable, const plugins::SmartTrackReplacementCandidate& candidate) {
  if (expectedNextTrackId_ == unplayable.id()) expectedNextTrackId_ = candidate.track.id();
  queueManager_->replaceTrack(unplayable.id(), candidate.track);
  if (candidate.confidence >= 0.9) {
    auto save = [](plugins::SmartTrackReplacementService* service, Track from,
                   Track to) -> QCoro::Task<> {
      auto apply = settle(service->applyReplacement(from, to));
      const auto applyOutcome = co_await apply;
      if (applyOutcome.failed())
        corvaneMusicPlayerLog("Saving replacement failed: " + applyOutcome.errorText());
    }(replacements_.get(), unplayable, candidate.track);
    messages_.post(
        l10n::snackbarTexts().playerReplacedUnavailable(unplayable.title(), candidate.pluginName),
        std::chrono::seconds(3));
    return;
  }
  messages_.post(l10n::snackbarTexts().playerPlayingFrom(unplayable.title(), candidate.pluginName),
                 std::chrono::seconds(3));
}

void CorvaneMusicPlayer::preResolveNextTrack() {
  const auto next = queueManager_->peekNext(loopMode_->value());
  if (preResolveOperation_) preResolveOperation_->cancel();
  expectedNextTrackId_ = next ? std::optional<QString>(next->id()) : std::nullopt;
  if (!next) {
    clearPreloadedMarker();
    auto clear = engine_->clearPreload();
    return;
  }
  preResolveOperation_ = CancelableOperation<Resolved>::start(resolveWithFallback(*next));
  auto finish = finishPreResolve(preResolveOperation_);
}

QCoro::Task<> CorvaneMusicPlayer::finishPreResolve(
    std::shared_ptr<CancelableOperation<Resolved>> op) {
  const auto alive = alive_;
  auto wait = logged(kCorvaneMusicPlayerLog,
                     QStringLiteral("Resolving the next track ahead failed: "), op->value());
  const auto outcome = co_await wait;
  if (!*alive) co_return;
  if (!outcome) {
    if (preResolveOperation_ == op) {
      clearPreloadedMarker();
      auto clear = engine_->clearPreload();
    }
    co_return;
  }
  const std::optional<Resolved>& resolved = *outcome;
  if (!resolved || op->isCanceled()) co_return;
  const auto next = queueManager_->peekNext(loopMode_->value());
  if (next && next->id() == resolved->first.id()) {
    auto preload =
        engine_->preloadNext(uriText(resolved->second.uri), toHeaderMap(resolved->second.headers));
    const bool ok = co_await preload;
    if (ok && preResolveOperation_ == op) preloadedTrackId_ = resolved->first.id();
  } else {
    clearPreloadedMarker();
    auto clear = engine_->clearPreload();
  }
}

void CorvaneMusicPlayer::refreshPreloadIfStale() {
  if (isLoadingTrack() || engine_->state() == EngineState::idle) return;
  const auto next = queueManager_->peekNext(loopMode_->value());
  const std::optional<QString> nextId = next ? std::optional<QString>(next->id()) : std::nullopt;
  if (nextId != expectedNextTrackId_) preResolveNextTrack();
}

void CorvaneMusicPlayer::clearPreloadedMarker() {
  preloadedTrackId_.reset();
  expectedNextTrackId_.reset();
}

void CorvaneMusicPlayer::onTrackCompleted() {
  if (loopMode_->value() == LoopMode::one || isAdvancing_) return;
  isAdvancing_ = true;
  std::weak_ptr<bool> alive = alive_;
  QTimer::singleShot(0, [this, alive] {
    if (alive.expired() || !*alive.lock()) return;
    auto advance = advanceAfterCompletion();
  });
}

QCoro::Task<> CorvaneMusicPlayer::advanceAfterCompletion() {
  auto attempt = settle([&]() -> QCoro::Task<> {
    if (queueManager_->advanceToNext(loopMode_->value()) && queueManager_->currentTrack()) {
      auto play = enqueuePlayTrack(*queueManager_->currentTrack(), true);
      co_await play;
    } else {
      auto stop = engine_->stop();
      co_await stop;
    }
  });
  const auto outcome = co_await attempt;
  isAdvancing_ = false;
  if (outcome.failed()) std::rethrow_exception(outcome.error);
}

QCoro::Task<> CorvaneMusicPlayer::internalSkipToNext() {
  isAdvancing_ = true;
  auto attempt = settle([&]() -> QCoro::Task<> {
    if (queueManager_->advanceToNext(loopMode_->value()) && queueManager_->currentTrack()) {
      auto play = enqueuePlayTrack(*queueManager_->currentTrack(), true);
      co_await play;
    } else {
      cancelPendingPlay();
      if (resolveOperation_) resolveOperation_->cancel();
      auto stop = engine_->stop();
      co_await stop;
    }
  });
  const auto outcome = co_await attempt;
  isAdvancing_ = false;
  if (outcome.failed()) std::rethrow_exception(outcome.error);
}

QCoro::Task<> CorvaneMusicPlayer::internalSkipToPrevious() {
  isAdvancing_ = true;
  auto attempt = settle([&]() -> QCoro::Task<> {
    if (queueManager_->advanceToPrevious(loopMode_->value()) && queueManager_->currentTrack()) {
      auto play = enqueuePlayTrack(*queueManager_->currentTrack(), true);
      co_await play;
    } else {
      cancelPendingPlay();
      auto stop = engine_->stop();
      co_await stop;
    }
  });
  const auto outcome = co_await attempt;
  isAdvancing_ = false;
  if (outcome.failed()) std::rethrow_exception(outcome.error);
}

QCoro::Task<> CorvaneMusicPlayer::retryCurrentTrack() {
  const auto current = queueManager_->currentTrack();
  if (!current || !playIntent_) co_return;
  errorHandler_->clearError();
  auto play = enqueuePlayTrack(*current, true, startPosition_);
  co_await play;
}

QCoro::Task<> CorvaneMusicPlayer::checkRelatedSongs() {
  if (checkingRelated_) co_return;
  checkingRelated_ = true;
  const std::shared_ptr<bool> alive = alive_;
  auto attempt = settle([&]() -> QCoro::Task<> {
    if (const auto current = queueManager_->currentTrack()) {
      auto check = relatedSongsManager_->checkForRelatedSongs(
          *current, loopMode_->value(), [this] { return queueManager_->remaining(); });
      co_await check;
    }
  });
  const auto outcome = co_await attempt;
  // The player may be gone by now (the check waited on the settings or the plug-in).
  if (!*alive) co_return;
  checkingRelated_ = false;
  if (outcome.failed()) std::rethrow_exception(outcome.error);
}

// ---- Transport

QCoro::Task<> CorvaneMusicPlayer::play() {
  playIntent_ = true;
  errorHandler_->resetCircuitBreaker();
  auto activate = activateAudioSession();
  if (!co_await activate) {
    messages_.post(l10n::snackbarTexts().playerAudioFocusDenied());
    co_return;
  }
  const auto current = queueManager_->currentTrack();
  const auto state = engine_->state();
  if ((state == EngineState::idle || state == EngineState::error) && current) {
    auto start = enqueuePlayTrack(*current, true, startPosition_);
    co_await start;
    co_return;
  }
  if (current) errorHandler_->registerAttempt(current->id());
  auto resume = engine_->play();
  co_await resume;
}

QCoro::Task<> CorvaneMusicPlayer::pause() {
  playIntent_ = false;
  errorHandler_->cancelPendingRetry();
  auto hold = engine_->pause();
  co_await hold;
}

QCoro::Task<> CorvaneMusicPlayer::stop() {
  playIntent_ = false;
  startPosition_ = Duration{0};
  errorHandler_->resetCircuitBreaker();
  cancelPendingPlay();
  if (preResolveOperation_) preResolveOperation_->cancel();
  if (resolveOperation_) resolveOperation_->cancel();
  publishProcessingState(AudioProcessingState::idle, std::nullopt);
  auto stop = engine_->stop();
  co_await stop;
  auto leave = deactivateAudioSession();
  co_await leave;
  if (presence_) presence_->clearPresence();
  auto base = BaseAudioHandler::stop();
  co_await base;
}

QCoro::Task<> CorvaneMusicPlayer::seek(Duration position) {
  auto to = engine_->seek(position);
  co_await to;
  publishSeek();
}

QCoro::Task<> CorvaneMusicPlayer::setVolume(double volume) {
  auto set = engine_->setVolume(volume);
  co_await set;
}

Duration CorvaneMusicPlayer::seekedPosition() const { return engine_->lastPosition(); }

QCoro::Task<> CorvaneMusicPlayer::seekNSecForward() {
  Duration target = engine_->position() + kSeekStep;
  if (target > engine_->duration()) target = engine_->duration();
  auto to = engine_->seek(target);
  co_await to;
  publishSeek();
}

QCoro::Task<> CorvaneMusicPlayer::seekNSecBackward() {
  Duration target = engine_->position() - kSeekStep;
  if (target.count() < 0) target = Duration{0};
  auto to = engine_->seek(target);
  co_await to;
  publishSeek();
}

QCoro::Task<> CorvaneMusicPlayer::rewind() {
  const auto state = engine_->state();
  if (state == EngineState::ready || state == EngineState::buffering) {
    auto to = engine_->seek(Duration{0});
    co_await to;
  } else if (state == EngineState::completed) {
    if (const auto current = queueManager_->currentTrack()) {
      auto again = enqueuePlayTrack(*current, true);
      co_await again;
    }
  }
}

QCoro::Task<> CorvaneMusicPlayer::skipToNext() {
  errorHandler_->resetCircuitBreaker();
  auto skip = internalSkipToNext();
  co_await skip;
}

QCoro::Task<> CorvaneMusicPlayer::skipToPrevious() {
  errorHandler_->resetCircuitBreaker();
  auto skip = internalSkipToPrevious();
  co_await skip;
}

QCoro::Task<> CorvaneMusicPlayer::skipToQueueItem(int index) {
  errorHandler_->resetCircuitBreaker();
  isAdvancing_ = true;
  auto attempt = settle([&]() -> QCoro::Task<> {
    queueManager_->jumpTo(index);
    if (const auto current = queueManager_->currentTrack()) {
      auto play = enqueuePlayTrack(*current, true);
      co_await play;
    }
  });
  const auto outcome = co_await attempt;
  isAdvancing_ = false;
  if (outcome.failed()) std::rethrow_exception(outcome.error);
}

void CorvaneMusicPlayer::setLoopMode(LoopMode mode) {
  loopMode_->add(mode);
  auto set = engine_->setLoopMode(mode);
  refreshPreloadIfStale();
}

QCoro::Task<> CorvaneMusicPlayer::shuffle(bool on) {
  queueManager_->setShuffle(on);
  co_return;
}

void CorvaneMusicPlayer::setCrossfadeDuration(Duration duration) {
  engine_->crossfadeDuration = duration;
}

Track CorvaneMusicPlayer::currentMedia() const {
  const auto current = queueManager_->currentTrack();
  return current ? *current : trackNull();
}

QList<Track> CorvaneMusicPlayer::queueTracks() const { return queueManager_->tracks(); }

void CorvaneMusicPlayer::publishProcessingState(AudioProcessingState state,
                                                std::optional<bool> playing) {
  auto record = playbackState.value();
  record.processingState = state;
  if (playing) record.playing = *playing;
  playbackState.add(record);
}

void CorvaneMusicPlayer::broadcastPlaybackState(EngineState state, bool playing, Duration position,
                                                Duration buffered, double speed) {
  PlaybackState record;
  record.processingState = toProcessingState(state);
  record.playing = playing;
  record.controls = {
      {MediaAction::skipToPrevious, "Previous"},
      playing ? MediaControl{MediaAction::pause, "Pause"} : MediaControl{MediaAction::play, "Play"},
      {MediaAction::skipToNext, "Next"}};
  record.compactActionIndices = {0, 1, 2};
  record.systemActions = {MediaAction::skipToPrevious, MediaAction::playPause,
                          MediaAction::skipToNext, MediaAction::seek};
  record.updatePosition = position;
  record.bufferedPosition = buffered;
  record.speed = speed;
  record.updateTimeMs = QDateTime::currentMSecsSinceEpoch();
  playbackState.add(record);
  throttledPresenceUpdate(position);
}

void CorvaneMusicPlayer::publishSeek() {
  // The published state is republished only when the engine's state changes; a seek moves the
  // position without that, and the system media controls would go on counting from before it.
  broadcastPlaybackState(engine_->state(), engine_->playing(), engine_->lastPosition(),
                         engine_->buffered(), engine_->speed());
}

void CorvaneMusicPlayer::throttledPresenceUpdate(Duration position) {
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  if (lastPresenceMs_ >= 0 && now - lastPresenceMs_ < 1000) return;
  lastPresenceMs_ = now;
  if (presence_)
    presence_->updatePresence(engine_->duration(), engine_->playing(), position, currentTrack_);
}

// ---- Queue operations

QCoro::Task<> CorvaneMusicPlayer::loadPlaylist(app::Playlist playlist, bool play, int idx,
                                               bool shuffling) {
  errorHandler_->resetCircuitBreaker();
  isAdvancing_ = true;
  auto attempt = settle([&]() -> QCoro::Task<> {
    relatedSongsManager_->clearRelatedSongs();
    clearPreloadedMarker();
    const auto& all = playlist.tracks();
    std::optional<Track> selected;
    if (idx >= 0 && idx < all.size()) selected = all[idx];
    QList<Track> playable;
    for (const auto& t : all)
      if (!t.id().trimmed().isEmpty() && !t.title().trimmed().isEmpty()) playable.append(t);
    if (playable.isEmpty()) {
      messages_.post(l10n::snackbarTexts().playerNoPlayableTracks());
    } else {
      int start = 0;
      if (selected) {
        for (int i = 0; i < playable.size(); ++i) {
          if (playable[i].id() == selected->id()) {
            start = i;
            break;
          }
        }
      }
      queueManager_->loadTracks(playable, start, playlist.name(), shuffling);
      if ((play || shuffling) && queueManager_->currentTrack()) {
        auto start = enqueuePlayTrack(*queueManager_->currentTrack(), true);
        co_await start;
      }
    }
  });
  const auto outcome = co_await attempt;
  isAdvancing_ = false;
  if (outcome.failed()) std::rethrow_exception(outcome.error);
}

PlaylistPlayAction CorvaneMusicPlayer::decidePlaylistPlay(const std::optional<QString>& currentId,
                                                          const app::Playlist& playlist,
                                                          const QString& queueTitle,
                                                          const QStringList& queueIds) {
  if (playlist.tracks().isEmpty()) return PlaylistPlayAction::load;
  if (queueTitle != playlist.name() || !currentId) return PlaylistPlayAction::load;
  bool hasCurrent = false;
  bool allQueued = true;
  const QSet<QString> queued(queueIds.begin(), queueIds.end());
  for (const auto& t : playlist.tracks()) {
    if (t.id() == *currentId) hasCurrent = true;
    if (!queued.contains(t.id())) allQueued = false;
  }
  if (!hasCurrent) return PlaylistPlayAction::load;
  return allQueued ? PlaylistPlayAction::resume : PlaylistPlayAction::resyncAndResume;
}

QCoro::Task<> CorvaneMusicPlayer::playOrResumePlaylist(app::Playlist playlist) {
  const auto current = queueManager_->currentTrack();
  QStringList ids;
  for (const auto& t : queueManager_->tracks()) ids << t.id();
  const auto action =
      decidePlaylistPlay(current ? std::optional<QString>(current->id()) : std::nullopt, playlist,
                         queueManager_->queueTitle().value(), ids);
  if (action == PlaylistPlayAction::load) {
    auto load = loadPlaylist(playlist, true);
    co_await load;
    co_return;
  }
  if (action == PlaylistPlayAction::resyncAndResume) {
    int idx = 0;
    for (int i = 0; i < playlist.tracks().size(); ++i) {
      if (playlist.tracks()[i].id() == current->id()) {
        idx = i;
        break;
      }
    }
    auto load = loadPlaylist(playlist, false, idx);
    co_await load;
  }
  auto resume = play();
  co_await resume;
}

QCoro::Task<> CorvaneMusicPlayer::addPlaylistToQueue(app::Playlist playlist) {
  if (playlist.tracks().isEmpty()) co_return;
  if (queueManager_->tracks().isEmpty()) {
    auto load = loadPlaylist(playlist, false);
    co_await load;
    co_return;
  }
  queueManager_->addTracks(playlist.tracks());
}

QCoro::Task<> CorvaneMusicPlayer::updateQueueTracks(QList<Track> tracks) {
  queueManager_->loadTracks(tracks, 0, "Queue");
  if (const auto current = queueManager_->currentTrack()) {
    auto play = enqueuePlayTrack(*current, true);
    co_await play;
  }
}

QCoro::Task<bool> CorvaneMusicPlayer::addQueueTrack(Track track) {
  co_return queueManager_->addTrack(track);
}

QCoro::Task<bool> CorvaneMusicPlayer::addPlayNextTrack(Track track) {
  co_return queueManager_->addPlayNext(track);
}

QCoro::Task<> CorvaneMusicPlayer::removeQueueItemAt(int index) {
  queueManager_->removeTrackAt(index);
  co_return;
}

QCoro::Task<> CorvaneMusicPlayer::moveQueueItem(int from, int to) {
  queueManager_->moveTrack(from, to);
  co_return;
}

void CorvaneMusicPlayer::clearQueue() {
  clearPreloadedMarker();
  queueManager_->clearQueue();
}

QCoro::Task<> CorvaneMusicPlayer::replaceTrackInQueue(Track track, std::optional<Track> original) {
  const QString id = original ? original->id() : track.id();
  const auto current = queueManager_->currentTrack();
  const bool wasCurrent = current && current->id() == id;
  const bool replaced = queueManager_->replaceTrack(id, track);
  if (!replaced || !wasCurrent) co_return;
  if (id != track.id()) {
    const auto state = engine_->state();
    const bool active = state == EngineState::ready || state == EngineState::buffering;
    if (active || playIntent_) {
      auto reopen = enqueuePlayTrack(
          track, playIntent_, active ? std::optional<Duration>(engine_->position()) : std::nullopt);
      co_await reopen;
      co_return;
    }
  }
  updateCurrentTrack(track);
}

void CorvaneMusicPlayer::syncPublicState() {
  QList<platform::MediaItem> items;
  for (const auto& t : queueManager_->tracks()) items.append(trackToMediaItem(t));
  queue.add(items);
  if (const auto current = queueManager_->currentTrack()) updateCurrentTrack(*current);
  broadcastPlaybackState(engine_->state(), engine_->playing(), engine_->position(),
                         engine_->buffered(), engine_->speed());
}

QCoro::Task<> CorvaneMusicPlayer::reloadPreferences() {
  auto reload = restoreEngineSettings();
  co_await reload;
}

bool CorvaneMusicPlayer::isPlayerHealthy() const {
  if (loopMode_->isClosed() || trackLoading_->isClosed() || playbackState.isClosed() ||
      queue.isClosed() || mediaItem.isClosed())
    return false;
  return engine_ != nullptr;
}

}  // namespace corvane::app::player
