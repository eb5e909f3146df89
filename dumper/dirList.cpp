// The DIR.LST file's record count: its length over 96 bytes, rounded to the
// nearest count, and 6 "Overflow" for a count beyond 16 bits.
#include "dumper/dirList.h"

#include <cstdint>

#include "runtime/runtime.h"

namespace rovan {

std::optional<int16_t> recordCountFor(int32_t length) {
    // The quotient rounded to nearest, an exact half (a remainder of 48)
    // going to the even neighbour. Whole numbers decide it exactly, whatever
    // rounding mode is in force. Floor division keeps the remainder in
    // 0..95 for a negative length too.
    const int64_t wide = length;
    int64_t quotient = wide / dirListRecordLength;
    int64_t remainder = wide % dirListRecordLength;
    if (remainder < 0) {
        quotient -= 1;
        remainder += dirListRecordLength;
    }
    constexpr int64_t half = dirListRecordLength / 2;
    if (remainder > half || (remainder == half && quotient % 2 != 0)) quotient += 1;
    if (quotient < INT16_MIN || quotient > INT16_MAX) return std::nullopt;
    return static_cast<int16_t>(quotient);
}

[[gnu::noinline]] int16_t countRecords(Runtime& runtime, int32_t length) {
    ServiceCall call(runtime.errors, __builtin_return_address(0));
    const std::optional<int16_t> count = recordCountFor(length);
    if (!count) raiseError(runtime, errorCode::overflow);
    return *count;
}

}  // namespace rovan
