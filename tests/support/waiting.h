// Waiting for something outside the test (a terminal, a process, a file) to
// come about: the condition is asked again and again until it holds, never a
// fixed sleep that hopes it has.
//
// How long the work takes depends on the machine (a later one may have two
// cores, or run the tests under a sanitizer), so a wait for work fails only
// once the work has stopped moving: the caller names a mark of its progress
// (the screen, the bytes that arrived, the CPU time the processes used), and
// the wait goes on for as long as that mark keeps changing. The stall time
// is how long the mark may stand still before the work counts as stuck.
#pragma once

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace rovan::testing {

// A deadline that moves on each time the work's mark changes.
class ProgressDeadline {
public:
    explicit ProgressDeadline(std::chrono::milliseconds stall)
        : stall_(stall), deadline_(std::chrono::steady_clock::now() + stall) {}

    // Notes the work's mark; a mark that differs from the last one moves the
    // deadline on by the stall time.
    void note(const std::string& mark) {
        if (mark == lastMark_) return;
        lastMark_ = mark;
        deadline_ = std::chrono::steady_clock::now() + stall_;
    }
    // The same for any progress that the caller sees itself.
    void progressed() { deadline_ = std::chrono::steady_clock::now() + stall_; }
    bool passed() const { return std::chrono::steady_clock::now() > deadline_; }
    std::chrono::milliseconds left() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
    }

private:
    std::chrono::milliseconds stall_;
    std::chrono::steady_clock::time_point deadline_;
    std::string lastMark_;
};

// Waits until the condition holds; false once the progress mark has stood
// still for the stall time. Without a mark, the stall time is a plain bound:
// for waits on something that takes no work of the machine's worth telling.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds stall = std::chrono::milliseconds(5000),
                      std::chrono::milliseconds interval = std::chrono::milliseconds(10),
                      const std::function<std::string()>& progress = {}) {
    ProgressDeadline deadline(stall);
    for (;;) {
        if (condition()) return true;
        if (progress) deadline.note(progress());
        if (deadline.passed()) return false;
        std::this_thread::sleep_for(interval);
    }
}

// What a file of /proc holds, or "" when its process is gone: a read of a
// process that ends meanwhile fails with ESRCH, which the stream library
// throws as a failure of its own.
inline std::string readProcessFile(const std::string& path) {
    try {
        std::ifstream file(path);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        return {};
    }
}

// A process and every process below it, found through /proc: the process
// first, then each one's children in the order /proc lists them, depth first.
inline std::vector<int> processTree(int pid) {
    std::vector<int> tree;
    std::vector<int> pending{pid};
    while (!pending.empty()) {
        const int next = pending.back();
        pending.pop_back();
        if (next <= 0) continue;
        tree.push_back(next);
        std::istringstream children(
            readProcessFile("/proc/" + std::to_string(next) + "/task/" + std::to_string(next) + "/children"));
        for (int child; children >> child;) pending.push_back(child);
    }
    return tree;
}

// The CPU time (clock ticks, user and system) that a process and every
// process below it have used, the children that ended and were waited for
// included: while it grows, the processes are working. 0 when the process
// is gone.
inline long long cpuTicksOfTree(int pid) {
    long long total = 0;
    for (const int member : processTree(pid)) {
        const std::string text = readProcessFile("/proc/" + std::to_string(member) + "/stat");
        // The name in parentheses may hold blanks: the fields start after it.
        const size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        // Fields 3 to 13 come first; then utime, stime, cutime, cstime.
        for (int skip = 3; skip <= 13 && fields >> field; ++skip) {
        }
        long long ticks = 0;
        for (int counted = 0; counted < 4 && fields >> ticks; ++counted) total += ticks;
    }
    return total;
}

}  // namespace rovan::testing
