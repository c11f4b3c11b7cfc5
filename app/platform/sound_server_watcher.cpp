#include "app/platform/sound_server_watcher.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "app/core/log/named_log.h"

namespace corvane::app::platform {

namespace {

constexpr const char* kSoundServerWatcherLog = "SoundServerWatcher";
constexpr int kFirstRetryMs = 1000;
constexpr int kLastRetryMs = 30000;

}  // namespace

bool portUnplugged(const SoundOutput& before, const SoundOutput& after) {
  return before.sinkIndex != SoundOutput::noSink && before.sinkIndex == after.sinkIndex &&
         !before.port.isEmpty() && !before.unpluggedPorts.contains(before.port) &&
         after.unpluggedPorts.contains(before.port);
}

// One connection to the server, on libpulse's threaded main loop. Its callbacks run on that
// loop's thread and keep the output they read there; what the watcher needs is posted to it.
class SoundServerWatcher::Connection {
 public:
  Connection(SoundServerWatcher* owner, const QString& server)
      : owner_(owner), server_(server.toUtf8()) {}

  ~Connection() {
    // Stopping joins the loop's thread: no callback runs after this.
    if (loop_) pa_threaded_mainloop_stop(loop_);
    if (context_) {
      // Its own ending is no news to the watcher, which may already follow a newer one.
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    if (loop_) pa_threaded_mainloop_free(loop_);
  }

  // False, with the reason, when the connection could not even begin.
  bool start(QString& error) {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) {
      error = QStringLiteral("no main loop");
      return false;
    }
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Corvane");
    if (!context_) {
      error = QStringLiteral("no context");
      return false;
    }
    pa_context_set_state_callback(context_, &Connection::onState, this);
    pa_context_set_subscribe_callback(context_, &Connection::onEvent, this);
    const char* server = server_.isEmpty() ? nullptr : server_.constData();
    if (pa_context_connect(context_, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      error = QString::fromUtf8(pa_strerror(pa_context_errno(context_)));
      return false;
    }
    if (pa_threaded_mainloop_start(loop_) < 0) {
      error = QStringLiteral("the main loop did not start");
      return false;
    }
    return true;
  }

 private:
  void post(std::function<void(SoundServerWatcher&)> action) {
    SoundServerWatcher* owner = owner_;
    QMetaObject::invokeMethod(
        owner, [owner, action = std::move(action)] { action(*owner); }, Qt::QueuedConnection);
  }

  static void onState(pa_context* context, void* self) {
    auto* connection = static_cast<Connection*>(self);
    switch (pa_context_get_state(context)) {
      case PA_CONTEXT_READY: {
        const auto mask =
            static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER);
        if (pa_operation* op = pa_context_subscribe(context, mask, nullptr, nullptr))
          pa_operation_unref(op);
        connection->readOutput();
        connection->post([](SoundServerWatcher& w) { w.onConnected(true, {}); });
        break;
      }
      case PA_CONTEXT_FAILED:
      case PA_CONTEXT_TERMINATED: {
        const QString error = QString::fromUtf8(pa_strerror(pa_context_errno(context)));
        connection->post([error](SoundServerWatcher& w) { w.onConnected(false, error); });
        break;
      }
      default:
        break;
    }
  }

  static void onEvent(pa_context* context, pa_subscription_event_type_t event, uint32_t index,
                      void* self) {
    auto* connection = static_cast<Connection*>(self);
    const auto facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (facility != PA_SUBSCRIPTION_EVENT_SINK) {
      connection->readOutput();
      return;
    }
    if (index != connection->output_.sinkIndex) return;
    if (type == PA_SUBSCRIPTION_EVENT_REMOVE) {
      // The device playback went to is gone; the server picks another default next.
      connection->output_ = SoundOutput{};
      connection->post([](SoundServerWatcher& w) { Q_EMIT w.outputLost(); });
      connection->readOutput();
      return;
    }
    // That sink itself, even when the server has made another the default meanwhile: its port
    // may have been unplugged. A new default is read on the server's own event.
    if (pa_operation* op = pa_context_get_sink_info_by_index(context, index,
                                                             &Connection::onSinkInfo, self))
      pa_operation_unref(op);
  }

  void readOutput() {
    if (pa_operation* op = pa_context_get_server_info(context_, &Connection::onServerInfo, this))
      pa_operation_unref(op);
  }

  static void onServerInfo(pa_context* context, const pa_server_info* info, void* self) {
    auto* connection = static_cast<Connection*>(self);
    if (!info) return;
    if (!info->default_sink_name) {
      connection->publish(SoundOutput{});
      return;
    }
    if (pa_operation* op = pa_context_get_sink_info_by_name(context, info->default_sink_name,
                                                             &Connection::onSinkInfo, self))
      pa_operation_unref(op);
  }

  // A sink that went away meanwhile answers with an error: the next event reads again.
  static void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* self) {
    if (eol != 0 || !info) return;
    SoundOutput output;
    output.sinkIndex = info->index;
    output.sink = QString::fromUtf8(info->name);
    if (info->active_port) output.port = QString::fromUtf8(info->active_port->name);
    for (uint32_t i = 0; i < info->n_ports; ++i) {
      if (info->ports[i]->available == PA_PORT_AVAILABLE_NO)
        output.unpluggedPorts << QString::fromUtf8(info->ports[i]->name);
    }
    static_cast<Connection*>(self)->publish(output);
  }

  void publish(const SoundOutput& output) {
    const bool lost = portUnplugged(output_, output);
    output_ = output;
    post([output, lost](SoundServerWatcher& w) {
      w.output_ = output;
      Q_EMIT w.outputChanged();
      if (lost) Q_EMIT w.outputLost();
    });
  }

  SoundServerWatcher* owner_;
  QByteArray server_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  // Read and written on the loop's thread only.
  SoundOutput output_;
};

SoundServerWatcher::SoundServerWatcher(QString server, QObject* parent)
    : QObject(parent), server_(std::move(server)), retryMs_(kFirstRetryMs) {
  retry_.setSingleShot(true);
  connect(&retry_, &QTimer::timeout, this, &SoundServerWatcher::connectToServer);
  connectToServer();
}

SoundServerWatcher::~SoundServerWatcher() = default;

void SoundServerWatcher::connectToServer() {
  connection_.reset();
  connection_ = std::make_unique<Connection>(this, server_);
  QString error;
  if (!connection_->start(error)) onConnected(false, error);
}

void SoundServerWatcher::onConnected(bool connected, const QString& error) {
  if (connected) {
    retry_.stop();
    retryMs_ = kFirstRetryMs;
    if (connected_) return;
    connected_ = absenceLogged_ = true;
    log::info(kSoundServerWatcherLog, QStringLiteral("Following the sound server's outputs"));
    Q_EMIT connectedChanged(true);
    return;
  }
  const bool was = std::exchange(connected_, false);
  output_ = SoundOutput{};
  if (was) {
    log::info(kSoundServerWatcherLog, QStringLiteral("The sound server went away: ") + error);
    Q_EMIT connectedChanged(false);
  } else if (!std::exchange(absenceLogged_, true)) {
    log::info(kSoundServerWatcherLog,
              QStringLiteral("No sound server to follow yet (until one answers, unplugged "
                             "headphones will not pause playback): ") +
                  error);
  }
  // A server that starts after the program is followed once it answers.
  if (retry_.isActive()) return;
  retry_.start(retryMs_);
  retryMs_ = std::min(retryMs_ * 2, kLastRetryMs);
}

}  // namespace corvane::app::platform
