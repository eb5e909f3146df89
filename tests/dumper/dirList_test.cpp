/*
 * Checks the arithmetic that turns a file length into a count of 96-byte records, and the offsets
 * of the fields inside one record.
 */
#include "dumper/dirList.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace rovan {
namespace {

// An unset count means that the rounded result does not fit in 16 bits.
struct CountCase {
    int32_t length;
    std::optional<int16_t> count;
};

class RecordCountTable : public ::testing::TestWithParam<CountCase> {};

TEST_P(RecordCountTable, RoundsToNearestWithHalvesToEven) {
    EXPECT_EQ(recordCountFor(GetParam().length), GetParam().count) << "length " << GetParam().length;
}

// The upper limit is decided by rounding: 3,145,679 is 32767 records and 47 bytes, under half, so
// it still fits. Below zero, -3,145,728 is exactly -32768, while 49 bytes further rounds to -32769
// and has no count.
INSTANTIATE_TEST_SUITE_P(
    Lengths, RecordCountTable,
    ::testing::Values(CountCase{0, 0}, CountCase{1, 0}, CountCase{47, 0},
                      CountCase{48, 0},  // 0.5 goes to the even 0
                      CountCase{49, 1}, CountCase{95, 1}, CountCase{96, 1}, CountCase{143, 1},
                      CountCase{144, 2},  // 1.5 goes to the even 2
                      CountCase{240, 2},  // 2.5 goes to the even 2
                      CountCase{241, 3}, CountCase{336, 4},  // 3.5 goes to 4
                      CountCase{9'648, 100}, CountCase{9'649, 101}, CountCase{9'744, 102},
                      CountCase{3'145'679, 32767},
                      CountCase{3'145'680, std::nullopt},  // 32767.5 goes to the even 32768
                      CountCase{INT32_MAX, std::nullopt},
                      CountCase{-48, 0}, CountCase{-49, -1},
                      CountCase{-3'145'728, -32768}, CountCase{-3'145'777, std::nullopt}),
    [](const ::testing::TestParamInfo<CountCase>& info) {
        // Test names cannot hold a minus sign, hence the word. Widening before the negation keeps
        // even INT32_MIN from overflowing.
        const int32_t length = info.param.length;
        return length < 0 ? "minus" + std::to_string(-static_cast<int64_t>(length)) : std::to_string(length);
    });

// Each byte holds its own offset, so the first and last byte of a field read back as its bounds:
// 30, 30 and 35 bytes of text, then one tail byte at 95.
TEST(DirListRecord, FieldsLieWhereTheFileHasThem) {
    DirListRecord record;
    for (size_t i = 0; i < record.bytes.size(); ++i) record.bytes[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(record.text1().front(), 0);
    EXPECT_EQ(record.text1().back(), 29);
    EXPECT_EQ(record.text2().front(), 30);
    EXPECT_EQ(record.text2().back(), 59);
    EXPECT_EQ(record.text3().front(), 60);
    EXPECT_EQ(record.text3().back(), 94);
    EXPECT_EQ(record.tailByte(), 95);
}

}  // namespace
}  // namespace rovan
