#pragma once

// The presence client: one worker thread per started Discord application id owns the channel
// to the desktop client, takes commands from the bridge over an unbounded queue, rate-limits
// and sends SET_ACTIVITY, reads the client's answers and reports its state to one status sink.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native/api/discord/discord.h"
#include "native/discord_rpc/ipc.h"

namespace corvane::native::discord_rpc {

using discord::DiscordActivity;
using discord::DiscordConnectionState;
using discord::DiscordStatus;
using discord::DiscordUser;

// The worker's sense of time: monotonic time for its timers, the wall clock for the time bar,
// sleeping between handshake polls and waiting for commands with a deadline.
class PresenceClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~PresenceClock() = default;
  virtual TimePoint now() = 0;
  virtual std::int64_t unix_ms() = 0;
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
  // Waits on `cv` (with `lock` held on entry and exit) until `ready` or the deadline; without
  // a deadline, until `ready`.
  virtual void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                          std::optional<TimePoint> deadline,
                          const std::function<bool()>& ready) = 0;
};

std::shared_ptr<PresenceClock> system_presence_clock();

// What a worker started from now on uses: its clock and the folders it looks for the client's
// socket in. Unset parts mean the system clock and the default folders.
struct PresenceEnvironment {
  std::shared_ptr<PresenceClock> clock;
  std::vector<std::string> socket_folders;
};
void set_presence_environment(PresenceEnvironment environment);

// Receives each new status; false when the receiver is gone (it is then forgotten).
using PresenceStatusSink = std::function<bool(const DiscordStatus&)>;

// The bridge's calls. None of them waits for the worker.
void presence_start(const std::string& client_id);
void presence_stop();
void presence_set_activity(std::optional<DiscordActivity> activity);
void presence_reconnect();
// Sends the current status to `sink` at once and makes it the one status receiver.
void presence_status_stream(PresenceStatusSink sink);

// Stores and posts a status that differs from the last one.
void update_presence_status(const DiscordStatus& status);

// Worker threads that have not ended yet, replaced and stopping ones included; waits up to
// `timeout` for there to be none.
bool wait_for_presence_workers_to_end(std::chrono::milliseconds timeout);

// ---- the SET_ACTIVITY body, exposed for tests ---------------------------------------------

// An activity as the worker keeps it: with the time bar fixed when the command arrived.
struct PresenceActivity {
  DiscordActivity activity;
  std::optional<std::int64_t> start_ms;
  std::optional<std::int64_t> end_ms;

  bool operator==(const PresenceActivity&) const = default;
};

PresenceActivity prepare_presence_activity(const DiscordActivity& activity, std::int64_t now_ms);

// The "activity" object; pictures are left out while `images_disabled`.
Json presence_activity_json(const PresenceActivity& activity, bool images_disabled);

// Trimmed, cut to `max_units` UTF-16 units with "…" when longer, padded with U+200B to
// `min_units`.
std::string presence_text(std::string_view text, std::size_t max_units, std::size_t min_units);

// Seconds to wait after `attempts` failed connection attempts (counting the last one).
std::uint32_t presence_retry_delay(std::uint32_t attempts);

// The avatar picture of a user on the chat service's content host.
std::string presence_avatar_url(std::string_view user_id, std::string_view avatar);

}  // namespace corvane::native::discord_rpc
