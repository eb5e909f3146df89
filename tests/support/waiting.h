// Waiting for something outside the test (a terminal, a process, a file) to
// come about: the condition is asked again and again until it holds or the
// deadline passes, never a fixed sleep that hopes it has.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace rovan::testing {

inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(5000),
                      std::chrono::milliseconds interval = std::chrono::milliseconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(interval);
    }
}

}  // namespace rovan::testing
