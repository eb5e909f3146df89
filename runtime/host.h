// The host behind a run, for the run-time services alone: the dumper reaches
// the host only through them, and may not include this header
// (tests/checkLayers.sh).
#pragma once

#include "platform/platform.h"
#include "runtime/runtime.h"

namespace rovan {

struct HostAccess {
    static platform::Platform& of(Runtime& runtime) { return runtime.platform; }
};

inline platform::Platform& hostOf(Runtime& runtime) { return HostAccess::of(runtime); }

}  // namespace rovan
