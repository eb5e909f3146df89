// Holds a flock on a file from another process, by flock(1), for as long as
// a test needs another program's lock.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/waiting.h"

namespace rovan::testing {

// The holder lets go when the test does, or after ten seconds. Its marker
// files live beside the locked file.
class LockHolder {
public:
    LockHolder(const std::filesystem::path& folder, const std::string& name, bool exclusive)
        : ready_(folder / "lock-ready"), release_(folder / "lock-release") {
        std::filesystem::remove(release_);
        const std::string command = std::string("flock ") + (exclusive ? "-x " : "-s ") + "'" +
                                    (folder / name).string() + "' sh -c 'touch \"" + ready_.string() +
                                    "\"; i=0; while [ ! -e \"" + release_.string() +
                                    "\" ] && [ $i -lt 500 ]; do sleep 0.02; i=$((i+1)); done; rm -f \"" +
                                    ready_.string() + "\"' &";
        held_ = std::system(command.c_str()) == 0 && waitUntil([this] { return std::filesystem::exists(ready_); });
    }
    ~LockHolder() {
        std::FILE* release = std::fopen(release_.c_str(), "w");
        if (release != nullptr) std::fclose(release);
        waitUntil([this] { return !std::filesystem::exists(ready_); });
        std::filesystem::remove(release_);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool held() const { return held_; }

private:
    std::filesystem::path ready_;
    std::filesystem::path release_;
    bool held_ = false;
};

}  // namespace rovan::testing
