#pragma once

// A stand-in for the Discord desktop client: a Unix socket named like the client's in a test
// folder, driven from the test thread, and a clock the test moves by hand.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "native/discord_rpc/worker.h"

namespace corvane::native::discord_rpc::testing {

// Time moves only when the test says so, or by the handshake's short sleeps.
class FakeClock final : public PresenceClock {
 public:
  TimePoint now() override;
  std::int64_t unix_ms() override;
  void sleep_for(std::chrono::milliseconds duration) override;
  void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                  std::optional<TimePoint> deadline, const std::function<bool()>& ready) override;
  void advance(std::chrono::milliseconds by);

 private:
  std::mutex mutex_;
  std::chrono::milliseconds offset_{0};
};

struct PeerFrame {
  std::uint32_t opcode;
  Json body;
};

// One accepted connection.
class PeerConnection {
 public:
  explicit PeerConnection(int fd) : fd_(fd) {}
  PeerConnection(PeerConnection&& other) noexcept;
  PeerConnection(const PeerConnection&) = delete;
  ~PeerConnection();

  // The next frame, or none when the connection ends or nothing comes within `wait`.
  std::optional<PeerFrame> read(std::chrono::milliseconds wait = std::chrono::seconds(10));
  void write(std::uint32_t opcode, const Json& body);
  void write_raw(const std::string& bytes);
  // Whether the other side has closed (waiting up to `wait` for it).
  bool closed_by_worker(std::chrono::milliseconds wait = std::chrono::seconds(10));
  void close();

 private:
  bool read_exact(std::uint8_t* out, std::size_t n, std::chrono::milliseconds wait);
  int fd_;
};

class FakePeer {
 public:
  FakePeer(const std::filesystem::path& folder, int number);
  FakePeer(const FakePeer&) = delete;
  ~FakePeer();

  std::optional<PeerConnection> accept(std::chrono::milliseconds wait = std::chrono::seconds(10));
  // Accepts, reads the handshake and answers READY with `user`.
  PeerConnection accept_ready(const std::string& client_id, const Json& user);

 private:
  int fd_;
  std::filesystem::path path_;
};

// Every status the worker reports, in order.
class StatusLog {
 public:
  PresenceStatusSink sink();
  // Waits for a status at or after the cursor that satisfies `match`, and moves past it.
  std::optional<DiscordStatus> next(const std::function<bool(const DiscordStatus&)>& match,
                                    std::chrono::milliseconds wait = std::chrono::seconds(10));
  std::vector<DiscordStatus> all();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<DiscordStatus> statuses_;
  std::size_t cursor_ = 0;
};

}  // namespace corvane::native::discord_rpc::testing
