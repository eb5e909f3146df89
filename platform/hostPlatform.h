// The platform of the host the program is built for. The build compiles
// only the sources of its own host (platform/linux*.cpp or
// platform/windows*.cpp), and this header names the matching class, so that
// nothing above platform/ has to choose.
#pragma once

#if defined(_WIN32)
#include "platform/windowsPlatform.h"
namespace rovan::platform {
using HostPlatform = WindowsPlatform;
}
#else
#include "platform/linuxPlatform.h"
namespace rovan::platform {
using HostPlatform = LinuxPlatform;
}
#endif
