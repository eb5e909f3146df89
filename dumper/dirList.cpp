#include "dumper/dirList.h"

#include <cmath>

#include "runtime/runtime.h"

namespace rovan {

std::optional<int16_t> recordCountFor(int32_t length) {
    // Every quotient that is not an exact half lies at least 1/96 away from
    // one, so a double decides each case exactly; nearbyint rounds halves to
    // even under the rounding mode that start-up keeps in force.
    const double rounded = std::nearbyint(static_cast<double>(length) / dirListRecordLength);
    if (rounded < INT16_MIN || rounded > INT16_MAX) return std::nullopt;
    return static_cast<int16_t>(rounded);
}

[[gnu::noinline]] int16_t countRecords(Runtime& runtime, int32_t length) {
    ServiceCall call(runtime, __builtin_return_address(0));
    const std::optional<int16_t> count = recordCountFor(length);
    if (!count) raiseError(runtime, errorCode::overflow);
    return *count;
}

}  // namespace rovan
