#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane::testing {

// Files that are no regular files, under names a reader of user files would take: a FIFO (whose
// open by name waits for a writer, for good), a socket, and a link to /dev/zero (which never
// ends). Made in `dir` as "fifo", "socket" and "zero", each followed by `suffix`.
std::vector<std::filesystem::path> make_special_files(const std::filesystem::path& dir,
                                                      const std::string& suffix);

// Ends the test program with a message when the code under test has not come back by the time
// it goes away: a reader stuck on a FIFO or reading a device without end would otherwise hold
// the test until ctest's own limit, saying nothing of where. The limit only keeps a broken
// build from hanging; nothing here measures time.
class Watchdog {
 public:
  explicit Watchdog(std::string what);
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  ~Watchdog();

 private:
  std::mutex mutex_;
  std::condition_variable done_signal_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace corvane::testing
