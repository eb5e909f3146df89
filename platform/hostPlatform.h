// The platform of the host the program is built for. The build compiles
// only the sources of its own host's folder (platform/posix/ or
// platform/windows/), and this header names the matching class, so that
// nothing above platform/ has to choose.
#pragma once

#if defined(_WIN32)
#include "platform/windows/windowsPlatform.h"
namespace rovan::platform {
using HostPlatform = WindowsPlatform;
}
#else
#include "platform/posix/posixPlatform.h"
namespace rovan::platform {
using HostPlatform = PosixPlatform;
}
#endif
