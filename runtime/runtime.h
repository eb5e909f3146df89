// The run-time state in one place: main creates it once, and each test can
// create a fresh one over a fake platform.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "runtime/channels.h"
#include "runtime/consoleState.h"
#include "runtime/errors.h"
#include "runtime/lifecycle.h"

namespace rovan {

struct Runtime {
    explicit Runtime(platform::Platform& platformServices) : platform(platformServices) {}
    ~Runtime() { abandonChannels(*this); }
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    ConsoleState console;
    ChannelTable channels;
    ErrorState errors;

private:
    // The host is the run-time services' alone (runtime/host.h): the dumper
    // reaches it only through them.
    friend struct HostAccess;
    platform::Platform& platform;
};

}  // namespace rovan
