#include "tests/support/special_files.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace corvane::testing {

namespace fs = std::filesystem;

std::vector<fs::path> make_special_files(const fs::path& dir, const std::string& suffix) {
  const fs::path fifo = dir / ("fifo" + suffix);
  const fs::path socket = dir / ("socket" + suffix);
  const fs::path zero = dir / ("zero" + suffix);
  if (::mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket.native().size() >= sizeof address.sun_path) throw std::runtime_error("long path");
  std::strcpy(address.sun_path, socket.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const bool bound =
      fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) ::close(fd);  // the socket file stays behind
  if (!bound) throw std::runtime_error("socket failed");
  fs::create_symlink("/dev/zero", zero);
  return {fifo, socket, zero};
}

Watchdog::Watchdog(std::string what)
    : thread_([this, what = std::move(what)] {
        using namespace std::chrono_literals;
        std::unique_lock lock(mutex_);
        if (done_signal_.wait_for(lock, 30s, [this] { return done_; })) return;
        std::fprintf(stderr, "Watchdog: %s never came back\n", what.c_str());
        std::fflush(stderr);
        std::_Exit(1);
      }) {}

Watchdog::~Watchdog() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  done_signal_.notify_all();
  thread_.join();
}

}  // namespace corvane::testing
