// The run-time services without the finding of host names, for a program
// whose host's system resolves every DOS name (ROVAN_HOST_NAMES off): there
// is no host folder to search, and each name is resolved into the DOS path
// that the system opens.
#include "runtime/hostNames.h"

namespace rovan {

std::unique_ptr<NameSearch> makeNameSearch(platform::Files&) { return nullptr; }

}  // namespace rovan
