// What the pieces of the DOS host share (process.cpp, screen.cpp,
// files.cpp).
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace rovan::platform::dos {

// The fault that a failed DOS call reported: its error code, or the kind
// that the critical-error handler noted during the call.
Fault faultOfDosError(uint16_t errorCode);
// Forgets the critical-error handler's last note: called before each call
// whose failure is mapped.
void clearCriticalFault();

// Whether the standard handle is a character device with the console bit
// of its direction.
bool handleIsConsole(uint16_t handle);

// Bytes through the BIOS teletype, for standard output or standard error
// while they are the console: a DOS write to the console would look for
// Ctrl-C.
void writeThroughBios(const uint8_t* bytes, size_t length);

}  // namespace rovan::platform::dos
