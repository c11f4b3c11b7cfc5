#pragma once

#include <chrono>
#include <thread>

namespace corvane::testing {

// Waits until `condition` holds. The limit only keeps a broken build from hanging; nothing here
// measures time.
template <typename F>
bool eventually(F condition) {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

}  // namespace corvane::testing
