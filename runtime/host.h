// The run as the run-time services see it: the run-time state and the host
// behind it. The host is theirs alone: the dumper reaches it only through
// them, and may not include this header (tests/checkLayers.sh).
#pragma once

#include "platform/platform.h"
#include "runtime/runtimeState.h"

namespace rovan {

struct HostAccess {
    static platform::Platform& of(Runtime& runtime) { return runtime.platform; }
};

inline platform::Platform& hostOf(Runtime& runtime) { return HostAccess::of(runtime); }

}  // namespace rovan
