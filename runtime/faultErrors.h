// Which run-time error a fault of the system becomes. The same fault means
// different things to different services (a full disk on a write is "Disk
// full", on a create it is a folder that takes no further entry), and on a
// character device a medium that is not ready is a timeout rather than a
// disk not ready. Every service looks its faults up here, so that each such
// answer is given once.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "runtime/errorState.h"

namespace rovan {

// What the service was doing when the system refused.
enum class FaultOperation : uint8_t {
    // Opening the file of a channel that reads records (random, binary
    // mode), or of one that reads or writes lines (input, output, append).
    openRecords,
    openLines,
    // What the open does to the file once the host has opened or created it:
    // inspecting it, moving to its end for append, closing the new empty file.
    settleRecords,
    settleLines,
    // Making a missing file that a channel is to write.
    create,
    // Giving a terminal opened as a channel its raw transfer.
    makeRaw,
    readRecord,
    // The moves of the file position that find a channel's length.
    measureLength,
    // Writing out a channel's buffer, cutting the file, closing it. A write
    // that the system takes only in part counts as Fault::noSpace.
    writeChannel,
    // Redirected standard output of the console.
    writeConsole,
};

// Whether the handle stands for a file on a disk or for a character device.
enum class FaultMedium : uint8_t { disk, device };

// The error a service raises for the fault. errorCode::none where the
// service goes on without raising: a console that loses redirected bytes.
ErrorCode faultError(FaultOperation operation, platform::Fault fault, FaultMedium medium);

}  // namespace rovan
