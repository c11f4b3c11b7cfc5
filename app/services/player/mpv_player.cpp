/*
 * Drives one libmpv handle as an audio-only player and turns its asynchronous C interface into
 * coroutines and Qt signals. A request takes a fresh reply id, leaves a future under it in
 * replies_ and suspends; mpv's wake-up callback queues drainEvents on the player's thread, where
 * handleEvent completes the future with that id. Property notifications travel the same way into
 * onPropertyChange, which updates the snapshot and then emits. Seeks lay a held position over
 * mpv's own, so several handlers must agree on when it is set and released. Once the handle is
 * gone, new requests throw and waiting ones are failed.
 */
#include "app/services/player/mpv_player.h"

#include <mpv/client.h>

#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "app/core/utils/settle.h"

namespace corvane::app::player {

namespace {

// These values are the userdata given to mpv_observe_property and come back with each change. Ids
// from 100 upwards belong to observeProperty, so a new built-in one has to stay below that.
enum Observed : quint64 {
  kPause = 1,
  kIdle,
  kTimePos,
  kDuration,
  kVolume,
  kPausedForCache,
  kCacheTime,
  kEofReached,
  kFirstUserObserver = 100,
};

// A function-local static is built on first use, so setDefaultOptions may be called before any
// player exists.
QList<QPair<QByteArray, QByteArray>>& defaultOptions() {
  static QList<QPair<QByteArray, QByteArray>> options;
  return options;
}

// Converts mpv's seconds to whole microseconds, rounding to the nearest: 1.5 becomes 1500000. NaN,
// infinity and negative times become zero, because llround has no usable result for the first two
// and a position below zero would upset the comparisons made with it.
Duration fromSeconds(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) return Duration{0};
  return Duration{static_cast<qint64>(std::llround(seconds * 1e6))};
}

QString mpvError(int code) { return QString::fromUtf8(mpv_error_string(code)); }

}  // namespace

// Lives as long as the handle; the callback may still run while the player is being destroyed,
// so it reaches the player only through the locked pointer.
struct MpvPlayer::Wakeup {
  // Guards player between mpv's thread, which runs the callback, and the destructor, which clears
  // the pointer. Either the callback posts its call first, and Qt drops it with the destroyed
  // object, or it finds null and returns.
  std::mutex mutex;
  MpvPlayer* player = nullptr;
  // True while a drain is already posted, so a burst of wake-ups costs one queued call.
  std::atomic<bool> queued{false};

  static void callback(void* data) {
    auto* self = static_cast<Wakeup*>(data);
    std::lock_guard lock(self->mutex);
    if (!self->player || self->queued.exchange(true)) return;
    MpvPlayer* player = self->player;
    // The flag is cleared before draining, not after. An event that arrives while the loop is
    // finishing then posts another drain; cleared afterwards, its wake-up would be swallowed and
    // the event would sit in the queue until the next one.
    QMetaObject::invokeMethod(
        player,
        [player] {
          player->wakeup_->queued = false;
          player->drainEvents();
        },
        Qt::QueuedConnection);
  }
};

void MpvPlayer::setDefaultOptions(QList<QPair<QByteArray, QByteArray>> options) {
  defaultOptions() = std::move(options);
}

MpvPlayer::MpvPlayer(QObject* parent) : QObject(parent) {
  // libmpv refuses to start unless numbers are formatted the C way; Qt set the user's locale.
  std::setlocale(LC_NUMERIC, "C");
  // Options are set between mpv_create and mpv_initialize, since some of them are read only at
  // initialization.
  handle_ = mpv_create();
  if (!handle_) throw std::runtime_error("Could not create the media player");
  mpv_set_option_string(handle_, "vid", "no");
  mpv_set_option_string(handle_, "vo", "null");
  mpv_set_option_string(handle_, "audio-display", "no");
  mpv_set_option_string(handle_, "terminal", "no");
  mpv_set_option_string(handle_, "idle", "yes");
  // A finished file stays open, paused at its end, so its last position can be read.
  mpv_set_option_string(handle_, "keep-open", "yes");
  mpv_set_option_string(handle_, "pause", "yes");
  // The built-in scripts (the on-screen console and statistics, the conditional profiles of
  // config files) each run a Lua state on a thread of their own in every handle, and none of
  // them has anything to do without a video output or config files.
  mpv_set_option_string(handle_, "load-stats-overlay", "no");
  mpv_set_option_string(handle_, "load-osd-console", "no");
  mpv_set_option_string(handle_, "load-auto-profiles", "no");
  // Applied after the built-in options, so an entry with the same name replaces the value set
  // above.
  for (const auto& [name, value] : defaultOptions())
    mpv_set_option_string(handle_, name.constData(), value.constData());
  const int rc = mpv_initialize(handle_);
  if (rc < 0) {
    // A constructor that throws gets no destructor call, so the handle has to be released here.
    mpv_terminate_destroy(handle_);
    handle_ = nullptr;
    throw std::runtime_error("Could not start the media player: " + mpvError(rc).toStdString());
  }
  mpv_request_log_messages(handle_, "error");
  mpv_observe_property(handle_, kPause, "pause", MPV_FORMAT_FLAG);
  mpv_observe_property(handle_, kIdle, "idle-active", MPV_FORMAT_FLAG);
  mpv_observe_property(handle_, kTimePos, "time-pos", MPV_FORMAT_DOUBLE);
  mpv_observe_property(handle_, kDuration, "duration", MPV_FORMAT_DOUBLE);
  mpv_observe_property(handle_, kVolume, "volume", MPV_FORMAT_DOUBLE);
  mpv_observe_property(handle_, kPausedForCache, "paused-for-cache", MPV_FORMAT_FLAG);
  mpv_observe_property(handle_, kCacheTime, "demuxer-cache-time", MPV_FORMAT_DOUBLE);
  mpv_observe_property(handle_, kEofReached, "eof-reached", MPV_FORMAT_FLAG);
  wakeup_ = new Wakeup;
  wakeup_->player = this;
  mpv_set_wakeup_callback(handle_, &Wakeup::callback, wakeup_);
}

MpvPlayer::~MpvPlayer() {
  if (!handle_) return;
  {
    // The lock covers just the clearing of the pointer and is released before mpv is called, so a
    // callback waiting for it can finish.
    std::lock_guard lock(wakeup_->mutex);
    wakeup_->player = nullptr;
  }
  mpv_set_wakeup_callback(handle_, nullptr, nullptr);
  // Has to come before the wakeup is deleted: mpv may use the callback's data until the handle is
  // destroyed.
  mpv_terminate_destroy(handle_);
  // Cleared before the waiting calls are failed below, so a caller that resumes and makes another
  // request meets ensureOpen's error instead of a destroyed handle.
  handle_ = nullptr;
  delete wakeup_;
  // Calls still waiting for an answer end with an error, so no caller stays suspended.
  auto pending = std::move(replies_);
  replies_.clear();
  for (auto& reply : pending)
    reply.fail(std::make_exception_ptr(std::runtime_error("The player was closed")));
}

void MpvPlayer::ensureOpen() const {
  if (!handle_) throw std::runtime_error("The player was closed");
}

void MpvPlayer::drainEvents() {
  // A signal handler or a resumed coroutine may delete the player in the middle of the loop. The
  // guarded pointer is tested before handle_, so no member is read after that.
  QPointer<MpvPlayer> self(this);
  while (self && handle_) {
    // A timeout of zero returns at once, with MPV_EVENT_NONE when the queue is empty. The event's
    // data is valid until the next call, so handleEvent has to copy whatever it keeps.
    mpv_event* event = mpv_wait_event(handle_, 0);
    if (!event || event->event_id == MPV_EVENT_NONE) break;
    handleEvent(*event);
  }
}

void MpvPlayer::handleEvent(const mpv_event& event) {
  switch (event.event_id) {
    case MPV_EVENT_PROPERTY_CHANGE: {
      const auto* p = static_cast<const mpv_event_property*>(event.data);
      onPropertyChange(event.reply_userdata, p->data, p->format);
      break;
    }
    case MPV_EVENT_SET_PROPERTY_REPLY:
    case MPV_EVENT_COMMAND_REPLY:
    case MPV_EVENT_GET_PROPERTY_REPLY: {
      auto it = replies_.find(event.reply_userdata);
      if (it == replies_.end()) break;
      // Copied and erased before it is completed: the waiting coroutine may resume and insert new
      // replies, which can rehash the table and invalidate the iterator.
      plugins::SharedFuture<QString> reply = *it;
      replies_.erase(it);
      if (event.error < 0) {
        reply.fail(
            std::make_exception_ptr(std::runtime_error(mpvError(event.error).toStdString())));
      } else if (event.event_id == MPV_EVENT_GET_PROPERTY_REPLY) {
        const auto* p = static_cast<const mpv_event_property*>(event.data);
        QString text;
        if (p->format == MPV_FORMAT_STRING) text = QString::fromUtf8(*static_cast<char**>(p->data));
        reply.complete(text);
      } else {
        reply.complete({});
      }
      break;
    }
    case MPV_EVENT_SEEK:
      seeking_ = true;
      break;
    case MPV_EVENT_PLAYBACK_RESTART: {
      // mpv also sends this event when a newly loaded file starts. Without a seek event before it
      // there is no landing to report.
      if (!seeking_) break;
      seeking_ = false;
      seekInFlight_ = false;
      // Landing while paused keeps the target as the reported position. With a known duration of
      // 180 s, a seek to 200 s is held and reported as 180 s.
      if (paused_ && seekTarget_) {
        heldPosition_ = clampedToDuration(*seekTarget_);
        state_.position = *heldPosition_;
      } else {
        heldPosition_.reset();
        // The position notification of the landing may come later than this event.
        double pos = 0;
        if (mpv_get_property(handle_, "time-pos", MPV_FORMAT_DOUBLE, &pos) >= 0)
          state_.position = fromSeconds(pos);
      }
      Q_EMIT positionChanged(state_.position);
      Q_EMIT seekCompleted(state_.position);
      break;
    }
    case MPV_EVENT_START_FILE:
      // Everything cleared here belongs to the previous file. A hold left over would make the
      // kTimePos case discard the new file's positions.
      seeking_ = seekInFlight_ = false;
      seekTarget_.reset();
      heldPosition_.reset();
      state_.completed = false;
      state_.position = state_.duration = state_.buffered = Duration{0};
      Q_EMIT completedChanged(false);
      break;
    case MPV_EVENT_FILE_LOADED:
      // Property changes can be merged when this thread is slow (idle, then busy again), but
      // every load is reported: it is where playback of the new file really begins.
      idle_ = false;
      updatePlaying();
      break;
    case MPV_EVENT_END_FILE: {
      seeking_ = seekInFlight_ = false;
      heldPosition_.reset();
      const auto* end = static_cast<const mpv_event_end_file*>(event.data);
      if (end->reason == MPV_END_FILE_REASON_ERROR)
        Q_EMIT errorOccurred("Failed to open: " + mpvError(end->error));
      break;
    }
    case MPV_EVENT_LOG_MESSAGE: {
      const auto* log = static_cast<const mpv_event_log_message*>(event.data);
      Q_EMIT errorOccurred(QString::fromUtf8(log->prefix) + ": " +
                           QString::fromUtf8(log->text).trimmed());
      break;
    }
    default:
      break;
  }
}

void MpvPlayer::onPropertyChange(quint64 id, const void* data, int format) {
  if (id >= kFirstUserObserver) {
    // Ids without an entry are ignored; the callback found is copied before the call, since it may
    // itself add an observer and so move the table's entries.
    auto it = observers_.find(id);
    if (it == observers_.end()) return;
    QString text;
    if (format == MPV_FORMAT_STRING && data)
      text = QString::fromUtf8(*static_cast<char* const*>(data));
    auto callback = *it;
    callback(text);
    return;
  }
  // A property without a value arrives as MPV_FORMAT_NONE. It then reads as zero or false below,
  // except where a case checks for it and keeps the old value.
  const bool has = format != MPV_FORMAT_NONE && data;
  const double number = has && format == MPV_FORMAT_DOUBLE ? *static_cast<const double*>(data) : 0;
  const bool flag = has && format == MPV_FORMAT_FLAG && *static_cast<const int*>(data) != 0;
  switch (id) {
    case kPause:
      paused_ = flag;
      // Resuming ends the hold of a paused landing, but not that of a seek still on its way: until
      // it lands, mpv may report the old position.
      if (!paused_ && !seekInFlight_) heldPosition_.reset();
      updatePlaying();
      break;
    case kIdle:
      idle_ = flag;
      updatePlaying();
      break;
    case kTimePos:
      if (!has) break;  // unloaded: the last position stays
      if (heldPosition_) break;
      state_.position = fromSeconds(number);
      Q_EMIT positionChanged(state_.position);
      break;
    case kDuration:
      // Unlike the position, a duration that becomes unavailable is published as zero, which
      // clampedToDuration takes as unknown.
      state_.duration = fromSeconds(number);
      Q_EMIT durationChanged(state_.duration);
      break;
    case kVolume:
      if (has) Q_EMIT volumeChanged(number);
      break;
    case kPausedForCache:
      state_.buffering = flag;
      Q_EMIT bufferingChanged(flag);
      break;
    case kCacheTime:
      state_.buffered = fromSeconds(number);
      Q_EMIT bufferedChanged(state_.buffered);
      break;
    case kEofReached: {
      // Ignores a repeated value, such as the first notification of false, so completedChanged
      // here marks a real change.
      if (flag == state_.completed) break;
      if (flag) {
        heldPosition_.reset();
        // The position notifications lag behind; the end is where playback really stopped.
        double pos = 0;
        // Read and emitted before completedChanged, because the engine compares its last known
        // position with the duration to tell a real end from a dropped stream.
        if (mpv_get_property(handle_, "time-pos", MPV_FORMAT_DOUBLE, &pos) >= 0) {
          state_.position = fromSeconds(pos);
          Q_EMIT positionChanged(state_.position);
        }
      }
      state_.completed = flag;
      Q_EMIT completedChanged(flag);
      break;
    }
    default:
      break;
  }
}

// Playing means neither paused nor idle. Both inputs arrive separately and in either order, so the
// result is recomputed on each and signalled only when it differs.
void MpvPlayer::updatePlaying() {
  const bool playing = !paused_ && !idle_;
  if (playing == state_.playing) return;
  state_.playing = playing;
  Q_EMIT playingChanged(playing);
}

// Takes the return code of a request already sent under id. A negative code means that mpv did not
// accept it and no reply event will come, so the entry is removed and the error thrown; otherwise
// this suspends until handleEvent completes or fails the future.
QCoro::Task<> MpvPlayer::awaitReply(quint64 id, int rc) {
  if (rc < 0) {
    replies_.remove(id);
    throw std::runtime_error(mpvError(rc).toStdString());
  }
  auto reply = replies_.value(id);
  auto wait = reply.get();
  co_await wait;
}

QCoro::Task<> MpvPlayer::command(QList<QByteArray> args) {
  ensureOpen();
  std::vector<const char*> argv;
  // The pointers refer to the byte arrays in args, which stays alive in the coroutine frame; mpv
  // needs the list to end with a null pointer.
  for (const auto& a : args) argv.push_back(a.constData());
  argv.push_back(nullptr);
  const quint64 id = nextReply();
  replies_.insert(id, {});
  auto wait = awaitReply(id, mpv_command_async(handle_, id, argv.data()));
  co_await wait;
}

QCoro::Task<> MpvPlayer::setFlag(const char* name, bool value) {
  ensureOpen();
  int v = value ? 1 : 0;
  const quint64 id = nextReply();
  replies_.insert(id, {});
  auto wait = awaitReply(id, mpv_set_property_async(handle_, id, name, MPV_FORMAT_FLAG, &v));
  co_await wait;
}

QCoro::Task<> MpvPlayer::setDouble(const char* name, double value) {
  ensureOpen();
  const quint64 id = nextReply();
  replies_.insert(id, {});
  auto wait = awaitReply(id, mpv_set_property_async(handle_, id, name, MPV_FORMAT_DOUBLE, &value));
  co_await wait;
}

QCoro::Task<> MpvPlayer::setProperty(QString name, QString value) {
  ensureOpen();
  const QByteArray n = name.toUtf8();
  QByteArray v = value.toUtf8();
  // For a string mpv expects the address of a char pointer, not the text itself, hence the extra
  // variable.
  char* data = v.data();
  const quint64 id = nextReply();
  replies_.insert(id, {});
  auto wait =
      awaitReply(id, mpv_set_property_async(handle_, id, n.constData(), MPV_FORMAT_STRING, &data));
  co_await wait;
}

QCoro::Task<QString> MpvPlayer::getProperty(QString name) {
  ensureOpen();
  const QByteArray n = name.toUtf8();
  const quint64 id = nextReply();
  plugins::SharedFuture<QString> reply;
  // The table and this coroutine share one future, so the text can still be read after handleEvent
  // has erased the entry.
  replies_.insert(id, reply);
  const int rc = mpv_get_property_async(handle_, id, n.constData(), MPV_FORMAT_STRING);
  if (rc < 0) {
    replies_.remove(id);
    throw std::runtime_error(mpvError(rc).toStdString());
  }
  auto wait = reply.get();
  co_return co_await wait;
}

void MpvPlayer::observeProperty(const QString& name, std::function<void(const QString&)> callback) {
  if (!handle_) return;
  // Gives 100, 101 and so on. The count works as a fresh id because observers are never removed.
  const quint64 id = kFirstUserObserver + observers_.size();
  observers_.insert(id, std::move(callback));
  mpv_observe_property(handle_, id, name.toUtf8().constData(), MPV_FORMAT_STRING);
}

QCoro::Task<> MpvPlayer::setVolume(double volume) {
  auto wait = setDouble("volume", std::clamp(volume, 0.0, 100.0));
  co_await wait;
}

QCoro::Task<> MpvPlayer::open(QString uri, HeaderMap headers, std::optional<Duration> start,
                              bool play, std::function<bool()> proceed) {
  ensureOpen();
  // The header list and the pause flag are player-wide; they are set right before the load.
  std::vector<QByteArray> lines;
  if (headers)
    for (const auto& [key, value] : headers->get()) lines.push_back((key + ": " + value).toUtf8());
  // The nodes point into the buffers of lines, which must not change from here until the request
  // is sent. Without headers the list is empty, which clears those of the previous track.
  std::vector<mpv_node> items(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    items[i].format = MPV_FORMAT_STRING;
    items[i].u.string = lines[i].data();
  }
  mpv_node_list list{static_cast<int>(items.size()), items.data(), nullptr};
  mpv_node node;
  node.format = MPV_FORMAT_NODE_ARRAY;
  node.u.list = &list;
  const quint64 id = nextReply();
  replies_.insert(id, {});
  auto setHeaders = awaitReply(
      id, mpv_set_property_async(handle_, id, "http-header-fields", MPV_FORMAT_NODE, &node));
  co_await setHeaders;
  // Asked after each reply, since other work may have run during the wait. A false answer here
  // leaves the current file loaded, though the header list has already been replaced.
  if (proceed && !proceed()) co_return;
  auto setPause = setFlag("pause", !play);
  co_await setPause;
  if (proceed && !proceed()) co_return;
  QList<QByteArray> args{"loadfile", uri.toUtf8(), "replace"};
  // A start of 90500000 microseconds becomes "start=90.500"; a missing or zero start adds no
  // option and the file begins where mpv would begin it.
  if (start && start->count() > 0)
    args << "start=" + QByteArray::number(static_cast<double>(start->count()) / 1e6, 'f', 3);
  auto load = command(args);
  co_await load;
}

QCoro::Task<> MpvPlayer::play() {
  auto wait = setFlag("pause", false);
  co_await wait;
}

QCoro::Task<> MpvPlayer::pause() {
  auto wait = setFlag("pause", true);
  co_await wait;
}

QCoro::Task<> MpvPlayer::stop() {
  // The snapshot is reset before the command is sent and without signals for these fields; the
  // engine publishes its own zeros when it stops.
  state_.position = state_.duration = state_.buffered = Duration{0};
  state_.completed = false;
  seekTarget_.reset();
  seekInFlight_ = false;
  heldPosition_.reset();
  // Stopped means not playing, even if the idle notice that follows is merged away.
  idle_ = true;
  updatePlaying();
  auto wait = command({"stop"});
  co_await wait;
}

QCoro::Task<> MpvPlayer::seek(Duration position) {
  seekTarget_ = position;
  seekInFlight_ = true;
  // Held before the command goes out, so position notifications already queued cannot pull the
  // display back, and state() gives the target at once.
  heldPosition_ = clampedToDuration(position);
  state_.position = *heldPosition_;
  Q_EMIT positionChanged(state_.position);
  // The failure is caught as a value so that the hold can be undone before it is passed on to the
  // caller.
  auto wait = settle([&] {
    return command({"seek", QByteArray::number(static_cast<double>(position.count()) / 1e6, 'f', 3),
                    "absolute"});
  });
  const auto sought = co_await wait;
  if (sought.failed()) {
    // Refused: nothing lands, and mpv's position counts again.
    seekInFlight_ = false;
    heldPosition_.reset();
    std::rethrow_exception(sought.error);
  }
}

Duration MpvPlayer::clampedToDuration(Duration position) const {
  return state_.duration.count() > 0 ? std::min(position, state_.duration) : position;
}

QCoro::Task<> MpvPlayer::setRepeatOne(bool repeat) {
  // mpv's loop-file takes a repeat count, where "inf" repeats without end and "no" plays the file
  // once.
  auto wait = setProperty("loop-file", repeat ? "inf" : "no");
  co_await wait;
}

}  // namespace corvane::app::player
