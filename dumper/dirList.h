// The DIR.LST file as the dumper sees it: 96-byte records back to back, with
// no header; the number of records follows from the length alone.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace rovan {

struct Runtime;

constexpr int16_t dirListFileNumber = 4;
constexpr int16_t dirListRecordLength = 96;

// One record, as the file holds it: a read fills the bytes directly. The
// texts are blank-padded; a record that the file ends inside is padded with
// zero bytes instead.
struct DirListRecord {
    std::array<uint8_t, dirListRecordLength> bytes{};

    // The DIR file's path and name.
    std::span<const uint8_t, 30> text1() const { return std::span(bytes).subspan<0, 30>(); }
    // Where the directory's files are.
    std::span<const uint8_t, 30> text2() const { return std::span(bytes).subspan<30, 30>(); }
    // The directory's description, the one text the screen shows.
    std::span<const uint8_t, 35> text3() const { return std::span(bytes).subspan<60, 35>(); }
    // The sort type; in neither listing.
    uint8_t tailByte() const { return bytes[95]; }
};

// The length divided by 96, rounded to nearest with halves to even, or
// nothing when that lies outside the 16-bit range.
std::optional<int16_t> recordCountFor(int32_t length);

// RecordCount for the input's length; 6 "Overflow" when it does not fit.
int16_t countRecords(Runtime& runtime, int32_t length);

}  // namespace rovan
