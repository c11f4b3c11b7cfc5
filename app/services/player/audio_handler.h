#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

#include "app/core/models/media_item.h"
#include "app/services/player/player_engine.h"
#include "app/core/streams/streams.h"

namespace corvane::app::player {

enum class AudioProcessingState { idle, loading, buffering, ready, completed, error };
enum class MediaAction { skipToPrevious, play, pause, playPause, stop, skipToNext, seek, rewind };

struct MediaControl {
  MediaAction action;
  QString label;
  bool operator==(const MediaControl&) const = default;
};

// What the system media controls show about playback. The position travels with the time it
// was taken, so the controls can move it on by themselves while playing.
struct PlaybackState {
  AudioProcessingState processingState = AudioProcessingState::idle;
  bool playing = false;
  QList<MediaControl> controls;
  QList<int> compactActionIndices;
  QList<MediaAction> systemActions;
  Duration updatePosition{0};
  Duration bufferedPosition{0};
  double speed = 1.0;
  qint64 updateTimeMs = 0;
  bool captioningEnabled = false;
  bool operator==(const PlaybackState&) const = default;
};

// The object the system media controls talk to: it publishes the playback state, the queue and
// the current item, and receives the transport requests.
class BaseAudioHandler {
 public:
  virtual ~BaseAudioHandler() = default;

  ValueStream<PlaybackState> playbackState{PlaybackState{}};
  ValueStream<QList<platform::MediaItem>> queue{QList<platform::MediaItem>{}};
  ValueStream<std::optional<platform::MediaItem>> mediaItem{std::nullopt};
  // The user volume, 0..1.
  ValueStream<double> volume{1.0};

  virtual QCoro::Task<> play() = 0;
  virtual QCoro::Task<> pause() = 0;
  virtual QCoro::Task<> seek(Duration position) = 0;
  virtual QCoro::Task<> skipToNext() = 0;
  virtual QCoro::Task<> skipToPrevious() = 0;
  virtual QCoro::Task<> rewind() = 0;
  virtual QCoro::Task<> setVolume(double volume) = 0;
  // Where playback stands once a seek has completed: the seek is clamped to the track.
  virtual Duration seekedPosition() const = 0;
  // The controls' own stop: the state goes back to idle.
  virtual QCoro::Task<> stop() {
    auto state = playbackState.value();
    state.processingState = AudioProcessingState::idle;
    state.playing = false;
    playbackState.add(state);
    co_return;
  }
};

}  // namespace corvane::app::player
