#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "bridge/wire.h"

namespace corvane::testing {

// What the app would receive from the native library: every message posted, by port, in the
// order they came. `post` is the posting function a test installs.
struct Inbox {
  using Bytes = std::vector<std::uint8_t>;

  std::mutex mutex;
  std::condition_variable arrived;
  std::map<std::int64_t, std::vector<Bytes>> messages;

  static bool post(std::int64_t port, const wire::PostedMessage* m) {
    auto& self = instance();
    std::lock_guard lock(self.mutex);
    self.messages[port].emplace_back(m->bytes, m->bytes + m->length);
    self.arrived.notify_all();
    return true;
  }
  // Never destroyed, like the library's runtime: at exit its threads may still post.
  static Inbox& instance() {
    static Inbox* inbox = new Inbox;
    return *inbox;
  }
  // The port's next message, taken out of the inbox once it is there; empty (and a failure)
  // when none comes.
  Bytes wait(std::int64_t port) {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(
        arrived.wait_for(lock, std::chrono::seconds(30), [&] { return !messages[port].empty(); }));
    if (messages[port].empty()) return {};
    Bytes b = messages[port].front();
    messages[port].erase(messages[port].begin());
    return b;
  }
};

}  // namespace corvane::testing
