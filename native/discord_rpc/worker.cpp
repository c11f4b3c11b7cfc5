/*
 * Keeps one background thread that shows the wanted activity in the Discord client. The public
 * functions post commands to a queue; the worker drains it, then makes one pass that reads
 * answers, connects if needed and sends the activity when it differs from the last one sent. It
 * sleeps until the next command or the nearest deadline. Status changes go through a process-wide
 * hub to a single sink. presence_start must come before activities are posted, since commands
 * without a running worker are dropped.
 */
#include "native/discord_rpc/worker.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <thread>
#include <utility>

#include "native/utils/log.h"
#include "native/utils/text.h"

namespace corvane::native::discord_rpc {
namespace {

using namespace std::chrono_literals;
using TimePoint = PresenceClock::TimePoint;
using discord::DiscordActivityKind;

constexpr char kLog[] = "DiscordRpc";
constexpr std::size_t kWorkerStack = 262144;
constexpr auto kReadyWait = 3s;
constexpr auto kHandshakePoll = 10ms;
// Spacing of routine reads. After a send the next read is moved up to kAnswerRead, so that a
// rejection is noticed soon.
constexpr auto kReadInterval = 15s;
constexpr auto kAnswerRead = 1500ms;
constexpr auto kIdleClose = 90s;
// Together with kRateSends this allows at most 5 activity updates in any sliding 20 seconds.
constexpr auto kRateWindow = 20s;
constexpr std::size_t kRateSends = 5;
constexpr char kContentHost[] = "https://cdn.discordapp.com";

// Deadlines use the steady clock, which does not jump when the system time is set; activity
// timestamps need Unix time and so use the system clock.
class SystemClock final : public PresenceClock {
 public:
  TimePoint now() override { return std::chrono::steady_clock::now(); }
  std::int64_t unix_ms() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  void sleep_for(std::chrono::milliseconds duration) override {
    std::this_thread::sleep_for(duration);
  }
  void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                  std::optional<TimePoint> deadline, const std::function<bool()>& ready) override {
    // Both waits test ready again after each wake-up. With a deadline the call also returns once
    // that has passed, even if ready is still false.
    if (deadline) {
      cv.wait_until(lock, *deadline, ready);
    } else {
      cv.wait(lock, ready);
    }
  }
};

// ---- commands and their channel -------------------------------------------------------------

struct Command {
  enum class Kind { set_activity, reconnect, stop };
  Kind kind;
  std::optional<DiscordActivity> activity;
};

// Shared by the Sender and the worker, so it outlives whichever goes first. The mutex guards the
// queue and both flags.
struct Channel {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<Command> queue;
  bool sender_gone = false;
  bool receiver_gone = false;
};

// The one sending end; dropping it closes the channel.
class Sender {
 public:
  explicit Sender(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;
  // The wake-up matters: a worker waiting without a deadline would otherwise not learn that its
  // sender is gone.
  ~Sender() {
    std::lock_guard lock(channel_->mutex);
    channel_->sender_gone = true;
    channel_->cv.notify_all();
  }
  // False means the worker has begun to shut down and the command was discarded.
  bool send(Command command) {
    std::lock_guard lock(channel_->mutex);
    if (channel_->receiver_gone) return false;
    channel_->queue.push_back(std::move(command));
    channel_->cv.notify_all();
    return true;
  }

 private:
  std::shared_ptr<Channel> channel_;
};

// ---- process-wide objects -----------------------------------------------------------------

struct RunningWorker {
  std::unique_ptr<Sender> sender;
  pthread_t thread;
  std::string client_id;
};

// The mutex is held through a whole start, stop or post, so a command cannot slip between the old
// worker and its replacement.
struct WorkerHandle {
  std::mutex mutex;
  std::optional<RunningWorker> running;
};

WorkerHandle& presence_worker_handle() {
  static auto* handle = new WorkerHandle;
  return *handle;
}

struct StatusHub {
  std::mutex mutex;
  DiscordStatus last;
  PresenceStatusSink sink;
};

// The hub is never destroyed, so a detached worker that is still publishing while the process
// exits finds its mutex alive.
StatusHub& presence_status_hub() {
  static auto* hub = new StatusHub;
  return *hub;
}

struct EnvironmentSlot {
  std::mutex mutex;
  PresenceEnvironment environment;
};

EnvironmentSlot& environment_slot() {
  static auto* slot = new EnvironmentSlot;
  return *slot;
}

// Returns a copy with the gaps filled and leaves the slot as it was. It is read when a worker
// starts, so a later set_presence_environment affects only the next worker.
PresenceEnvironment current_environment() {
  auto& slot = environment_slot();
  std::lock_guard lock(slot.mutex);
  PresenceEnvironment env = slot.environment;
  if (!env.clock) env.clock = system_presence_clock();
  if (env.socket_folders.empty()) env.socket_folders = default_presence_socket_folders();
  return env;
}

// Counts threads rather than the current worker: after a replacement the old one may still be
// finishing, and the count is then 2.
struct LiveWorkers {
  std::mutex mutex;
  std::condition_variable cv;
  int count = 0;
};

LiveWorkers& live_workers() {
  static auto* live = new LiveWorkers;
  return *live;
}

// ---- the SET_ACTIVITY rules -------------------------------------------------------------------

std::string_view trimmed(std::string_view text) { return utils::trim_white_space(text); }

bool starts_with(std::string_view text, std::string_view prefix) {
  // substr stops at the end of the text, so a text shorter than the prefix compares unequal
  // instead of failing.
  return text.substr(0, prefix.size()) == prefix;
}

// A link that breaks the rule is left out instead of failing the update. The limit is 256 bytes
// after trimming.
std::optional<std::string> link_rule(const std::optional<std::string>& url) {
  if (!url) return std::nullopt;
  const std::string_view t = trimmed(*url);
  if (!(starts_with(t, "https://") || starts_with(t, "http://")) || t.size() > 256) {
    return std::nullopt;
  }
  return std::string(t);
}

std::optional<std::string> image_rule(const std::optional<std::string>& image) {
  if (!image) return std::nullopt;
  const std::string_view t = trimmed(*image);
  if (t.empty() || t.size() > 256) return std::nullopt;
  // Text without "://" passes as it is, so "cover" is accepted; with a scheme, only https is.
  if (t.find("://") != std::string_view::npos && !starts_with(t, "https://")) return std::nullopt;
  return std::string(t);
}

int activity_type(DiscordActivityKind kind) {
  switch (kind) {
    case DiscordActivityKind::listening:
      return 2;
    case DiscordActivityKind::playing:
      return 0;
    case DiscordActivityKind::watching:
      return 3;
  }
  return 2;
}

// Lengths are counted in UTF-16 units, where a character from U+10000 up takes two.
std::size_t units_of(char32_t c) { return c >= 0x10000 ? 2 : 1; }

// ---- the worker --------------------------------------------------------------------------

class PresenceWorkerState {
 public:
  PresenceWorkerState(std::string client_id, std::shared_ptr<Channel> channel,
                      PresenceEnvironment env)
      : client_id_(std::move(client_id)),
        channel_(std::move(channel)),
        clock_(std::move(env.clock)),
        folders_(std::move(env.socket_folders)) {}

  void run() {
    publish_presence_status();
    while (true) {
      bool closed = false;
      // Waits for the first command or the deadline, then takes whatever else is queued without
      // waiting. Three activities set in a burst thus lead to one send of the last.
      std::optional<Command> command = receive(deadline(), closed);
      bool stop = closed;
      while (command && !stop) {
        stop = handle(std::move(*command));
        if (!stop) command = receive_queued(closed);
        // closed is set only once the queue is empty, so commands posted before the sender went
        // away are still handled.
        stop = stop || (!command && closed);
      }
      if (stop) break;
      pass();
    }
    shutdown();
  }

 private:
  bool connected() const { return connection_.has_value(); }

  // ---- connection -------------------------------------------------------------------------

  bool presence_connect() {
    // Opens the pipe, sends the handshake and waits for READY. The pipe stays local until then, so
    // connected() is never true halfway and a failed return lets the pipe go.
    if (connection_) return true;
    const std::uint32_t attempts_before = attempts_;
    // Only the first attempt announces connecting; later retries would otherwise flip the status
    // back and forth.
    if (attempts_ == 0) update_presence_status({DiscordConnectionState::connecting, {}, {}, {}});
    std::optional<PresenceConnection> pipe = open_presence_pipe(folders_);
    if (!pipe) {
      schedule_presence_retry(std::nullopt);
      return false;
    }
    if (!write_presence_frame(*pipe, Opcode::handshake,
                              Json{{"v", 1}, {"client_id", client_id_}})) {
      schedule_presence_retry(std::nullopt);
      return false;
    }
    // The worker is held here for about 3 seconds at most, and commands posted meanwhile wait in
    // the queue. The time is checked after a read, so at least one read takes place.
    const TimePoint until = clock_->now() + kReadyWait;
    std::optional<Json> ready;
    std::optional<Json> refusal;
    while (!ready && !refusal) {
      auto frames = read_presence_frames(*pipe);
      // A broken channel leaves both results empty and is then treated like a missing answer:
      // retried, without an error message.
      if (!frames) break;
      for (PresenceFrame& f : *frames) {
        if (f.opcode == Opcode::frame && string_member(f.body, "evt") == "READY") {
          ready = std::move(f.body);
          break;
        }
        if (f.opcode == Opcode::close) {
          refusal = std::move(f.body);
          break;
        }
      }
      if (ready || refusal || clock_->now() >= until) break;
      clock_->sleep_for(kHandshakePoll);
    }
    if (refusal) {
      const std::string message =
          string_member(*refusal, "message").value_or("Discord refused the connection");
      // A refusal is unlikely to pass quickly, so the short delays are skipped: the count is at
      // least 6, scheduling makes it 7, and the wait is 60 seconds.
      attempts_ = std::max<std::uint32_t>(attempts_before, 6);
      schedule_presence_retry(message);
      return false;
    }
    if (!ready) {
      schedule_presence_retry(std::nullopt);
      return false;
    }
    user_ = user_of(*ready);
    connection_ = std::move(pipe);
    attempts_ = 0;
    retry_at_.reset();
    // This connection has been sent nothing yet, so forgetting the last send makes a wanted
    // activity go out again.
    last_sent_.reset();
    idle_since_.reset();
    next_read_at_ = clock_->now() + kReadInterval;
    log::info(kLog, "connected to the Discord client");
    publish_presence_status();
    return true;
  }

  // Gives nothing for a value that is not an object, a missing key or a non-string, so that frames
  // of unexpected shape do not throw.
  static std::optional<std::string> string_member(const Json& value, const char* key) {
    if (!value.is_object()) return std::nullopt;
    const auto it = value.find(key);
    if (it == value.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  }

  static std::optional<DiscordUser> user_of(const Json& ready) {
    if (!ready.is_object() || !ready.contains("data")) return std::nullopt;
    const Json& data = ready["data"];
    if (!data.is_object() || !data.contains("user")) return std::nullopt;
    const Json& user = data["user"];
    // Without an id there is no user at all; the other members are optional.
    const auto id = string_member(user, "id");
    if (!id) return std::nullopt;
    DiscordUser out;
    out.id = *id;
    out.username = string_member(user, "username").value_or("");
    out.global_name = string_member(user, "global_name");
    if (const auto avatar = string_member(user, "avatar")) {
      out.avatar = presence_avatar_url(*id, *avatar);
    }
    return out;
  }

  void schedule_presence_retry(std::optional<std::string> message) {
    // The count goes up before the delay is looked up, so the first failure waits 2 seconds. It
    // stops at the maximum instead of wrapping to 0, which would announce connecting again.
    if (attempts_ < UINT32_MAX) ++attempts_;
    const std::uint32_t delay = presence_retry_delay(attempts_);
    retry_at_ = clock_->now() + std::chrono::seconds(delay);
    // A message means the client answered and refused; without one it is reported as not found.
    const auto state = message ? DiscordConnectionState::error : DiscordConnectionState::notFound;
    update_presence_status({state, std::nullopt, std::move(message), delay});
  }

  void reset_presence_connection() {
    // wanted_ survives, so the activity returns on the next connection. recent_sends_ survives
    // too, so reconnecting does not reset the rate limit.
    connection_.reset();
    pending_nonce_.reset();
    last_sent_.reset();
    next_read_at_.reset();
    idle_since_.reset();
    rate_wait_until_.reset();
  }

  void drop_presence_connection() {
    if (connection_) log::info(kLog, "the connection to the Discord client ended");
    reset_presence_connection();
    // With no retry time set, a wanted activity makes the deadline due now, and the loop tries to
    // reconnect at once.
    retry_at_.reset();
    publish_presence_status();
  }

  void publish_presence_status() {
    if (connection_) {
      update_presence_status({DiscordConnectionState::connected, user_, last_error_, {}});
    } else {
      update_presence_status({});
    }
  }

  // ---- commands ---------------------------------------------------------------------------

  std::optional<Command> receive(std::optional<TimePoint> until, bool& closed) {
    // The wait releases this lock while sleeping and holds it again on return, as take requires.
    std::unique_lock lock(channel_->mutex);
    clock_->wait_until(lock, channel_->cv, until,
                       [&] { return !channel_->queue.empty() || channel_->sender_gone; });
    return take(closed);
  }

  std::optional<Command> receive_queued(bool& closed) {
    std::lock_guard lock(channel_->mutex);
    return take(closed);
  }

  // With the channel locked.
  std::optional<Command> take(bool& closed) {
    // Commands come before closing: closed is written only when the queue is empty and is left
    // alone when a command is returned.
    if (!channel_->queue.empty()) {
      Command c = std::move(channel_->queue.front());
      channel_->queue.pop_front();
      return c;
    }
    closed = channel_->sender_gone;
    return std::nullopt;
  }

  // True when the worker is to stop.
  bool handle(Command command) {
    switch (command.kind) {
      case Command::Kind::set_activity:
        if (command.activity) {
          PresenceActivity next = prepare_presence_activity(*command.activity, clock_->unix_ms());
          if (wanted_ && *wanted_ == next) return false;
          // Pictures turned off by a rejection come back only for a different activity. If just
          // the derived times moved, they stay off.
          if (!wanted_ || !(wanted_->activity == next.activity)) images_disabled_ = false;
          wanted_ = std::move(next);
        } else if (wanted_) {
          images_disabled_ = false;
          wanted_.reset();
        }
        return false;
      case Command::Kind::reconnect:
        // Clearing the attempts and the retry time lets the connection be tried right away, even
        // when no activity is wanted.
        reset_presence_connection();
        attempts_ = 0;
        retry_at_.reset();
        last_error_.reset();
        presence_connect();
        return false;
      case Command::Kind::stop:
        return true;
    }
    return false;
  }

  // ---- one pass of the loop ---------------------------------------------------------------

  std::optional<TimePoint> deadline() {
    // Picks the earliest time at which pass has work. No value means that only a command can wake
    // the worker.
    std::optional<TimePoint> at;
    const auto consider = [&](TimePoint t) {
      if (!at || t < *at) at = t;
    };
    if (connected() && next_read_at_) consider(*next_read_at_);
    if (connected() && !wanted_ && idle_since_) consider(*idle_since_ + kIdleClose);
    // Something is still to be sent: offline that is due at the retry time, online when the rate
    // limit allows, and now if neither is set.
    if (wanted_ != last_sent_) {
      if (!connected() && wanted_) consider(retry_at_.value_or(clock_->now()));
      if (connected()) consider(rate_wait_until_.value_or(clock_->now()));
    }
    return at;
  }

  void pass() {
    TimePoint now = clock_->now();
    // Answers are read first because they can drop the connection or clear last_sent_, and the
    // steps below depend on both.
    if (connected() && (!next_read_at_ || now >= *next_read_at_)) read_answers(now);

    if (wanted_ == last_sent_) {
      if (connected() && !wanted_) {
        // The idle time starts at the first pass with nothing wanted and nothing left to send, and
        // is cleared once an activity is shown.
        if (!idle_since_) idle_since_ = now;
        if (now - *idle_since_ >= kIdleClose) {
          // Nothing to show for a while: let the client go until there is.
          reset_presence_connection();
          publish_presence_status();
        }
      } else {
        idle_since_.reset();
      }
      return;
    }
    if (!connected()) {
      if (!wanted_) {
        // Without a connection there is nothing to take down, so both sides are made equal and no
        // deadline remains.
        last_sent_.reset();
        return;
      }
      if (retry_at_ && now < *retry_at_) return;
      if (!presence_connect()) return;
      // The handshake may have taken seconds, and the rate window and next read must count from
      // the present.
      now = clock_->now();
    }
    // Sends older than the window leave from the front. After sends at 0, 1, 2, 3 and 4 seconds, a
    // sixth has to wait until 20.
    while (!recent_sends_.empty() && now - recent_sends_.front() >= kRateWindow) {
      recent_sends_.pop_front();
    }
    if (recent_sends_.size() >= kRateSends) {
      // Newer activities may replace wanted_ during this wait; only the one current at its end is
      // sent.
      rate_wait_until_ = recent_sends_.front() + kRateWindow;
      return;
    }
    rate_wait_until_.reset();

    ++nonce_counter_;
    const std::string nonce = std::to_string(nonce_counter_);
    Json args = {{"pid", static_cast<std::int64_t>(::getpid())}};
    // When nothing is wanted the activity is left out, which clears the one being shown.
    if (wanted_) args["activity"] = presence_activity_json(*wanted_, images_disabled_);
    const Json message = {{"cmd", "SET_ACTIVITY"}, {"args", std::move(args)}, {"nonce", nonce}};
    if (!write_presence_frame(*connection_, Opcode::frame, message)) {
      drop_presence_connection();
      return;
    }
    recent_sends_.push_back(now);
    last_sent_ = wanted_;
    // Only the latest send is tracked, so an answer to an earlier one no longer matches and is
    // ignored.
    pending_nonce_ = nonce;
    pending_had_images_ = wanted_ &&
                          (wanted_->activity.large_image || wanted_->activity.small_image) &&
                          !images_disabled_;
    next_read_at_ = now + kAnswerRead;
  }

  void read_answers(TimePoint now) {
    auto frames = read_presence_frames(*connection_);
    if (!frames) {
      drop_presence_connection();
      return;
    }
    // Set before the frames are handled, so that dropping the connection below can still clear it.
    next_read_at_ = now + kReadInterval;
    for (const PresenceFrame& f : *frames) {
      if (f.opcode == Opcode::frame) {
        answer_update(f.body);
      } else if (f.opcode == Opcode::close) {
        // Dropping destroys the connection, so the remaining frames must not be handled: a ping
        // among them would write to it.
        drop_presence_connection();
        return;
      } else if (f.opcode == Opcode::ping) {
        // The pong returns the ping's own body.
        if (!write_presence_frame(*connection_, Opcode::pong, f.body)) {
          drop_presence_connection();
          return;
        }
      }
    }
  }

  void answer_update(const Json& frame) {
    // A frame without a nonce, or with an older one, changes neither the error nor the picture
    // setting.
    if (!pending_nonce_ || string_member(frame, "nonce") != pending_nonce_) return;
    pending_nonce_.reset();
    if (string_member(frame, "evt") == "ERROR") {
      std::optional<std::string> message;
      if (frame.contains("data")) message = string_member(frame["data"], "message");
      last_error_ = message.value_or("Discord rejected the update");
      if (pending_had_images_ && !images_disabled_) {
        // Pictures are the usual cause: the same activity goes again without them.
        images_disabled_ = true;
        // Forgetting the last send makes wanted_ differ again, so the loop resends under the rate
        // limit. images_disabled_ is now true, so this fallback happens once per activity rather
        // than in a loop.
        last_sent_.reset();
      }
    } else {
      last_error_.reset();
    }
    publish_presence_status();
  }

  void shutdown() {
    {
      std::lock_guard lock(channel_->mutex);
      // From here send returns false, so no command lands in a queue that nobody will read.
      channel_->receiver_gone = true;
    }
    // The activity is taken down only if one was sent on this connection. The result is ignored
    // because the connection closes next anyway.
    if (connection_ && last_sent_) {
      const Json clear = {{"cmd", "SET_ACTIVITY"},
                          {"args", {{"pid", static_cast<std::int64_t>(::getpid())}}},
                          {"nonce", "shutdown"}};
      (void)write_presence_frame(*connection_, Opcode::frame, clear);
    }
    connection_.reset();
    update_presence_status({});
  }

  std::string client_id_;
  std::shared_ptr<Channel> channel_;
  std::shared_ptr<PresenceClock> clock_;
  std::vector<std::string> folders_;

  std::optional<PresenceConnection> connection_;
  std::optional<DiscordUser> user_;
  std::uint32_t attempts_ = 0;
  std::optional<TimePoint> retry_at_;
  std::optional<TimePoint> next_read_at_;

  std::optional<PresenceActivity> wanted_;
  std::optional<PresenceActivity> last_sent_;
  std::uint64_t nonce_counter_ = 0;
  std::optional<std::string> pending_nonce_;
  bool pending_had_images_ = false;
  bool images_disabled_ = false;
  std::deque<TimePoint> recent_sends_;
  std::optional<TimePoint> rate_wait_until_;
  std::optional<TimePoint> idle_since_;
  std::optional<std::string> last_error_;
};

void* worker_main(void* arg) {
  pthread_setname_np(pthread_self(), "discord-rpc");
  {
    // Takes over the object released by presence_start. The inner scope destroys it before the
    // count drops, so when the count reaches 0 the workers' connections are gone too.
    std::unique_ptr<PresenceWorkerState> worker(static_cast<PresenceWorkerState*>(arg));
    worker->run();
  }
  auto& live = live_workers();
  std::lock_guard lock(live.mutex);
  --live.count;
  live.cv.notify_all();
  return nullptr;
}

// With the handle locked: a replaced or stopped worker finishes on its own thread.
void stop_running(std::optional<RunningWorker>& running) {
  // Does not wait for the thread. The stop command queues behind earlier ones, and dropping the
  // Sender then closes the channel.
  if (!running) return;
  running->sender->send({Command::Kind::stop, std::nullopt});
  running.reset();
}

void post_command(Command command) {
  auto& handle = presence_worker_handle();
  std::lock_guard lock(handle.mutex);
  // Nothing is kept for later: an activity set while no worker runs is lost and must be set again
  // after presence_start.
  if (handle.running) (void)handle.running->sender->send(std::move(command));
}

}  // namespace

std::shared_ptr<PresenceClock> system_presence_clock() {
  static const auto clock = std::make_shared<SystemClock>();
  return clock;
}

void set_presence_environment(PresenceEnvironment environment) {
  auto& slot = environment_slot();
  std::lock_guard lock(slot.mutex);
  slot.environment = std::move(environment);
}

void presence_start(const std::string& client_id) {
  auto& handle = presence_worker_handle();
  std::lock_guard lock(handle.mutex);
  // Starting again with the same id keeps the worker and its activity. A different id replaces the
  // worker, and the new one begins with no activity.
  if (handle.running && handle.running->client_id == client_id) return;
  stop_running(handle.running);

  auto channel = std::make_shared<Channel>();
  auto worker = std::make_unique<PresenceWorkerState>(client_id, channel, current_environment());
  auto sender = std::make_unique<Sender>(channel);

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kWorkerStack);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  auto& live = live_workers();
  {
    // Counted before the thread exists, so a wait right after the start cannot see 0 too early; a
    // failed creation takes it back.
    std::lock_guard count_lock(live.mutex);
    ++live.count;
  }
  pthread_t thread;
  // Ownership stays here until creation succeeds, so on failure the worker and the sender are
  // freed and no worker is recorded as running.
  const int rc = pthread_create(&thread, &attr, worker_main, worker.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    log::warning(kLog, "the presence thread could not be started");
    std::lock_guard count_lock(live.mutex);
    --live.count;
    live.cv.notify_all();
    return;
  }
  (void)worker.release();  // the thread owns it now
  handle.running = RunningWorker{std::move(sender), thread, client_id};
}

void presence_stop() {
  auto& handle = presence_worker_handle();
  std::lock_guard lock(handle.mutex);
  stop_running(handle.running);
}

void presence_set_activity(std::optional<DiscordActivity> activity) {
  post_command({Command::Kind::set_activity, std::move(activity)});
}

void presence_reconnect() { post_command({Command::Kind::reconnect, std::nullopt}); }

void presence_status_stream(PresenceStatusSink sink) {
  auto& hub = presence_status_hub();
  std::lock_guard lock(hub.mutex);
  // The latest status is delivered under the same lock that updates take, so none can fall between
  // it and the registration. An empty sink ends the stream.
  if (sink) (void)sink(hub.last);
  hub.sink = std::move(sink);
}

void update_presence_status(const DiscordStatus& status) {
  auto& hub = presence_status_hub();
  std::lock_guard lock(hub.mutex);
  if (hub.last == status) return;
  hub.last = status;
  // A sink that returns false is removed. It runs with the hub locked, so calling back into the
  // hub from the same thread would deadlock.
  if (hub.sink && !hub.sink(status)) hub.sink = nullptr;
}

bool wait_for_presence_workers_to_end(std::chrono::milliseconds timeout) {
  auto& live = live_workers();
  std::unique_lock lock(live.mutex);
  // Only waits and stops nobody, so presence_stop has to come first. False means the time ran out
  // with a worker still alive.
  return live.cv.wait_for(lock, timeout, [&] { return live.count == 0; });
}

PresenceActivity prepare_presence_activity(const DiscordActivity& activity, std::int64_t now_ms) {
  PresenceActivity out{activity, std::nullopt, std::nullopt};
  if (activity.progress) {
    const auto& p = *activity.progress;
    // The start is moved back by the position: at 1000000 ms, position 30000 of 200000 gives start
    // 970000 and end 1170000. A position at or past the duration gives no end.
    out.start_ms = now_ms - static_cast<std::int64_t>(p.position_ms);
    if (p.duration_ms && p.position_ms < *p.duration_ms) {
      out.end_ms = *out.start_ms + static_cast<std::int64_t>(*p.duration_ms);
    }
  }
  return out;
}

Json presence_activity_json(const PresenceActivity& prepared, bool images_disabled) {
  const DiscordActivity& a = prepared.activity;
  Json j = Json::object();
  j["type"] = activity_type(a.kind);
  j["status_display_type"] = static_cast<int>(a.status_display);
  j["details"] = presence_text(a.details, 128, 2);
  if (auto url = link_rule(a.details_url)) j["details_url"] = *url;
  if (a.state) j["state"] = presence_text(*a.state, 128, 2);
  if (auto url = link_rule(a.state_url)) j["state_url"] = *url;
  if (prepared.start_ms || prepared.end_ms) {
    Json times = Json::object();
    if (prepared.start_ms) times["start"] = *prepared.start_ms;
    if (prepared.end_ms) times["end"] = *prepared.end_ms;
    j["timestamps"] = std::move(times);
  }
  Json assets = Json::object();
  // Texts and links of the pictures are collected either way but sent only if at least one picture
  // passed, so disabling pictures drops the whole assets object.
  bool has_image = false;
  if (!images_disabled) {
    if (auto image = image_rule(a.large_image)) {
      assets["large_image"] = *image;
      has_image = true;
    }
  }
  if (a.large_text) assets["large_text"] = presence_text(*a.large_text, 128, 2);
  if (auto url = link_rule(a.large_url)) assets["large_url"] = *url;
  if (!images_disabled) {
    if (auto image = image_rule(a.small_image)) {
      assets["small_image"] = *image;
      has_image = true;
    }
  }
  if (a.small_text) assets["small_text"] = presence_text(*a.small_text, 128, 2);
  if (has_image) j["assets"] = std::move(assets);
  Json buttons = Json::array();
  for (const auto& button : a.buttons) {
    // The limit counts accepted buttons, so an invalid one does not use up a place: of three with
    // the first invalid, the other two are sent.
    if (buttons.size() == 2) break;
    const std::string_view label = trimmed(button.label);
    const std::string_view url = trimmed(button.url);
    if (label.empty() || url.size() > 512 ||
        !(starts_with(url, "https://") || starts_with(url, "http://"))) {
      continue;
    }
    buttons.push_back({{"label", presence_text(label, 32, 1)}, {"url", std::string(url)}});
  }
  if (!buttons.empty()) j["buttons"] = std::move(buttons);
  j["instance"] = false;
  return j;
}

std::string presence_text(std::string_view text, std::size_t max_units, std::size_t min_units) {
  const std::string_view t = trimmed(text);
  std::vector<char32_t> chars;
  std::size_t units = 0;
  for (std::size_t pos = 0; pos < t.size();) {
    // decode_utf8 moves pos forward; what it cannot decode becomes U+FFFD.
    const char32_t c = utils::decode_utf8(t, pos).value_or(U'\uFFFD');
    chars.push_back(c);
    units += units_of(c);
  }
  std::string out;
  if (units > max_units) {
    std::size_t kept = 0;
    for (char32_t c : chars) {
      // One unit is reserved for the ellipsis: with a limit of 128, 130 plain letters become 127
      // and the ellipsis. A two-unit character that would cross the edge is dropped whole, never
      // split.
      if (kept + units_of(c) > max_units - 1) break;
      kept += units_of(c);
      utils::append_utf8(out, c);
    }
    out += "\xE2\x80\xA6";
    units = kept + 1;
  } else {
    for (char32_t c : chars) utils::append_utf8(out, c);
  }
  // Short text is filled with zero-width spaces: "A" with a minimum of 2 gets one, empty text gets
  // two.
  for (; units < min_units; ++units) out += "\xE2\x80\x8B";
  return out;
}

std::uint32_t presence_retry_delay(std::uint32_t attempts) {
  static constexpr std::uint32_t kDelays[] = {2, 5, 10, 20, 40};
  // Attempts 1 to 5 wait 2, 5, 10, 20 and 40 seconds; 0 and anything from 6 up wait 60.
  if (attempts >= 1 && attempts <= 5) return kDelays[attempts - 1];
  return 60;
}

std::string presence_avatar_url(std::string_view user_id, std::string_view avatar) {
  // User 42 with avatar "abc" gives a path ending in /avatars/42/abc.png?size=128.
  return std::string(kContentHost) + "/avatars/" + std::string(user_id) + "/" +
         std::string(avatar) + ".png?size=128";
}

}  // namespace corvane::native::discord_rpc
