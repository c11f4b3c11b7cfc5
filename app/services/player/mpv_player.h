#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "app/bridge/bridge_values.h"
#include "app/plugins/utils/async_utils.h"

struct mpv_handle;
struct mpv_event;

namespace corvane::app::player {

using Duration = std::chrono::microseconds;
// Request headers of a stream; compared by identity like every bridged list.
using HeaderMap = std::optional<bridge::SharedList<std::pair<QString, QString>>>;

// One audio player over its own mpv_handle. Every call and every signal happens on the thread
// that created it; mpv's events are carried over to that thread by its wake-up callback.
class MpvPlayer : public QObject {
  Q_OBJECT

 public:
  struct Snapshot {
    bool playing = false;
    Duration position{0};
    Duration duration{0};
    bool buffering = false;
    Duration buffered{0};
    bool completed = false;
  };

  // Options applied to every player created afterwards (the audio output of the tests).
  static void setDefaultOptions(QList<QPair<QByteArray, QByteArray>> options);

  explicit MpvPlayer(QObject* parent = nullptr);
  ~MpvPlayer() override;

  // Every player here is the libmpv kind: its named properties exist.
  bool isNative() const { return true; }

  QCoro::Task<> setProperty(QString name, QString value);
  QCoro::Task<QString> getProperty(QString name);
  // The callback gets the property's text form on every change (empty when it has none).
  void observeProperty(const QString& name, std::function<void(const QString&)> callback);

  // 0..100.
  QCoro::Task<> setVolume(double volume);
  // Opening takes several requests; when `proceed` is given and answers false between them, the
  // rest is left out and the player keeps what it had.
  QCoro::Task<> open(QString uri, HeaderMap headers, std::optional<Duration> start, bool play,
                     std::function<bool()> proceed = {});
  QCoro::Task<> play();
  QCoro::Task<> pause();
  QCoro::Task<> stop();
  QCoro::Task<> seek(Duration position);
  QCoro::Task<> setRepeatOne(bool repeat);

  const Snapshot& state() const { return state_; }

 Q_SIGNALS:
  void playingChanged(bool playing);
  void completedChanged(bool completed);
  void positionChanged(std::chrono::microseconds position);
  void durationChanged(std::chrono::microseconds duration);
  void volumeChanged(double volume);
  void bufferingChanged(bool buffering);
  void bufferedChanged(std::chrono::microseconds buffered);
  // A seek was carried out and playback (or the pause) took up again where it landed; the
  // position it landed on was read at that moment and already reported by positionChanged.
  void seekCompleted(std::chrono::microseconds position);
  void errorOccurred(const QString& text);

 private:
  struct Wakeup;

  void ensureOpen() const;
  void drainEvents();
  void handleEvent(const mpv_event& event);
  void onPropertyChange(quint64 id, const void* data, int format);
  void updatePlaying();
  Duration clampedToDuration(Duration position) const;
  quint64 nextReply() { return nextReplyId_++; }
  QCoro::Task<> awaitReply(quint64 id, int rc);
  QCoro::Task<> command(QList<QByteArray> args);
  QCoro::Task<> setFlag(const char* name, bool value);
  QCoro::Task<> setDouble(const char* name, double value);

  mpv_handle* handle_ = nullptr;
  Wakeup* wakeup_ = nullptr;
  Snapshot state_;
  // The backend's pause and idle properties as last reported (onPropertyChange, the idle event,
  // stop); updatePlaying derives the playing stream from both.
  bool paused_ = true;
  bool idle_ = true;
  // The backend started a seek that has not resumed yet: set by its seek event, cleared by the
  // restart that ends it and by a new file (whose load drops the seek).
  bool seeking_ = false;
  // Where the last seek was sent, and whether it is still to land (sent, not yet resumed).
  std::optional<Duration> seekTarget_;
  bool seekInFlight_ = false;
  // The position reported instead of mpv's: the target from the seek's sending to its landing
  // (before it lands mpv may still report where playback was), and after a landing while paused
  // until playback resumes (mpv then reports a position short of the target by what the paused
  // output holds, but resumes from the target). Released by the end of the file and another one.
  std::optional<Duration> heldPosition_;
  quint64 nextReplyId_ = 1;
  QHash<quint64, plugins::SharedFuture<QString>> replies_;
  QHash<quint64, std::function<void(const QString&)>> observers_;
};

}  // namespace corvane::app::player
