// The platform of the host the program is built for. Every host folder of
// platform/ (the build compiles one, chosen by ROVAN_HOST) defines this one
// function over its own class, so that nothing above platform/ names a host.
#pragma once

#include "platform/platform.h"

namespace rovan::platform {

// The host's platform, made at the first call and kept to the end of the
// process: one for the process, whose signals, descriptors and terminal are
// the process's own. The arguments are main's, taken by the first call (on
// Windows they are not used: the command tail comes from the raw command
// line, as typed). It allocates nothing, as it runs before the storage
// handler is in place. On POSIX it opens any of descriptors 0, 1 and 2 that
// is closed on /dev/null, so that no file opened later can take the place of
// a standard stream, and remembers a standard output found closed as taking
// nothing.
Platform& hostPlatform(int argc, char** argv);

}  // namespace rovan::platform
