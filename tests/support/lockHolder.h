// Holds a flock on a file from another process for as long as a test needs
// another program's lock.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/foreignLock.h"

namespace rovan::testing {

// The holder lets go when the test does (or when the test process ends,
// whatever it ends by): never after a time of its own, which a slow machine
// could outlast.
class LockHolder {
public:
    LockHolder(const std::filesystem::path& folder, const std::string& name, bool exclusive)
        : lock_((folder / name).string(), exclusive ? LockKind::flockExclusive : LockKind::flockShared) {}

    bool held() const { return lock_.held(); }

private:
    ForeignLock lock_;
};

}  // namespace rovan::testing
