// The run-time state in one place: main creates it once, and each test can
// create a fresh one over a fake platform. Plain state: the services that
// change it are declared in their own headers (runtime.h gathers them).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/platform.h"
#include "runtime/consoleState.h"
#include "runtime/errorState.h"
#include "runtime/output.h"
#include "runtime/hostNames.h"

namespace rovan {

struct FileChannel;

// The channels by file number, and the order in which they were opened,
// which is the order in which closeAllChannels closes them.
struct ChannelTable {
    ChannelTable();
    ~ChannelTable();
    ChannelTable(const ChannelTable&) = delete;
    ChannelTable& operator=(const ChannelTable&) = delete;

    std::array<std::unique_ptr<FileChannel>, 256> byNumber;
    std::vector<uint8_t> openingOrder;
    // The channels that closeAllChannels closed, kept with their storage
    // until the run's state goes: the run ends soon after it closes them,
    // and storage given back first would only be handed back to the system
    // (the heap cut back, its pages unmapped) just before the end does it
    // all at once.
    std::vector<std::unique_ptr<FileChannel>> closed;
    // The finding of the run's names among the host's entries, made at its
    // first use where the host's system does not resolve them
    // (runtime/hostNames.h).
    std::unique_ptr<NameSearch> names;
};

struct Runtime {
    explicit Runtime(platform::Platform& platformServices) : platform(platformServices) {}
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    ConsoleState console;
    OutputQueue output;
    ChannelTable channels;
    ErrorState errors;

private:
    // The host is the run-time services' alone (runtime/host.h): the dumper
    // reaches it only through them.
    friend struct HostAccess;
    platform::Platform& platform;
};

}  // namespace rovan
