#include "dumper/listing.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/channels.h"
#include "runtime/console.h"
#include "runtime/runtime.h"
#include "tests/fake/fakePlatform.h"
#include "tests/support/scratchFolder.h"
#include "tests/support/screenText.h"

namespace rovan {
namespace {

TEST(NumberText, HasASignPositionAndNoPadding) {
    const struct {
        int16_t value;
        const char* text;
    } cases[] = {{0, " 0"}, {7, " 7"}, {10, " 10"}, {204, " 204"}, {9999, " 9999"},
                 {12345, " 12345"}, {32767, " 32767"}, {-1, "-1"}, {-32768, "-32768"}};
    for (const auto& c : cases) EXPECT_EQ(std::string_view(numberText(c.value)), c.text) << c.value;
}

TEST(NumberText, IsTheSignAndTheDecimalDigitsOfEveryValue) {
    for (int value = -32768; value <= 32767; ++value) {
        const std::string expected = (value < 0 ? "-" : " ") + std::to_string(value < 0 ? -value : value);
        ASSERT_EQ(std::string_view(numberText(static_cast<int16_t>(value))), expected);
    }
}

TEST(TrimTrailingBlanks, DropsOnlyBlanksAtTheEnd) {
    using namespace std::string_literals;
    const struct {
        std::string text;
        std::string trimmed;
    } cases[] = {
        {"", ""},
        {"     ", ""},
        {"ALPHA     ", "ALPHA"},
        {"  lead  and inside   ", "  lead  and inside"},
        {"X\0   "s, "X\0"s},          // a zero byte ends the trim
        {"P\tQ\t   ", "P\tQ\t"},     // and so does a tab
        {"  \0"s, "  \0"s},           // blanks before that byte stay
        {"A\xff ", "A\xff"},
        {"x" + std::string(29, ' '), "x"},                 // runs of blanks longer than a word
        {"\0"s + std::string(16, ' '), "\0"s},
        {std::string(7, ' ') + "\t" + std::string(8, ' '), std::string(7, ' ') + "\t"},
        {std::string(35, ' '), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(trimTrailingBlanks(c.text), c.trimmed);
}

TEST(TrimTrailingBlanks, StopsAtTheLastOtherByteWhereverItLies) {
    // Every length up to past four words, the last byte that is not a blank
    // at every place, with bytes around the blank's value and with the top
    // bit set, and blanks or anything before it.
    for (size_t size = 0; size <= 40; ++size)
        for (size_t last = 0; last < size; ++last)
            for (const char other : {'\0', '\x1f', '!', '\xa0', '\xff', 'x'}) {
                std::string text(size, ' ');
                for (size_t index = 0; index < last; index += 3) text[index] = 'a';
                text[last] = other;
                ASSERT_EQ(trimTrailingBlanks(text), std::string_view(text).substr(0, last + 1))
                    << size << " " << last << " " << int{other};
            }
}

TEST(FieldText, KeepsEveryByteOfTheField) {
    std::array<uint8_t, 5> field{'A', 0, ' ', 26, 255};
    EXPECT_EQ(fieldText(field), std::string("A\0 \x1a\xff", 5));
}

// A run that prints listing lines, on the fake platform, with dirlst.o in a
// folder of its own; finish ends it and keeps what it left.
struct ListingRun {
    struct Outcome {
        std::string output;  // standard output
        std::string dirlst;
        std::vector<std::string> rows;  // the screen model
        uint8_t row = 0;
        uint8_t column = 0;
        std::string terminal;  // what reached the terminal
    };

    ListingRun(bool onConsole, bool shown, uint8_t columns) {
        fake.workingFolder = folder.path().string();
        fake.outputIsConsole = onConsole;
        fake.terminal.present = shown;
        fake.terminal.columns = columns;
        fake.terminal.rows = 25;
        runtime.emplace(fake);
        startRuntime(*runtime);
        clearScreen(*runtime);
        openChannel(*runtime, "O", listingFileNumber, "dirlst.o", -1);
    }

    Outcome finish() {
        try {
            closeAllChannels(*runtime);
            endProgram(*runtime);
        } catch (const testing::ProcessEnded&) {
        }
        Outcome outcome{fake.standardOutput, folder.read("dirlst.o"), {}, runtime->console.row,
                        runtime->console.column, fake.screenBytes};
        for (int row = 1; row <= runtime->console.rowCount; ++row)
            outcome.rows.push_back(testing::rowBytes(runtime->console.screen, static_cast<unsigned>(row)));
        return outcome;
    }

    testing::ScratchFolder folder;
    testing::FakePlatform fake;
    std::optional<Runtime> runtime;
};

// The listing's two lines as plain print statements, item by item.
void printItemByItem(Runtime& runtime, int16_t number, const DirListRecord& record) {
    printItem(runtime, "     ");
    printItem(runtime, numberText(number));
    printItem(runtime, "           ");
    printLastItem(runtime, fieldText(record.text3()));
    selectPrintChannel(runtime, listingFileNumber);
    printItem(runtime, numberText(number));
    printItem(runtime, "~");
    printItem(runtime, trimTrailingBlanks(fieldText(record.text1())));
    printItem(runtime, "~");
    printItem(runtime, trimTrailingBlanks(fieldText(record.text2())));
    printItem(runtime, "~");
    printLastItem(runtime, trimTrailingBlanks(fieldText(record.text3())));
}

TEST(ListingLines, AreTheBytesOfTheirItemsGivenOneByOne) {
    // Random records: every byte value, blanks and control bytes anywhere,
    // fields that end in blanks or in anything else, and record numbers of
    // every width, through the listing and through plain print statements:
    // redirected and on a screen of 80 and of 40 columns (where text3 is
    // moved to a row of its own) and of 55 (where the line fits for the
    // shorter numbers only, and fills the row for three digits), in memory
    // and on a terminal; redirected also at 40 and at 14 (where the gap
    // starts a line of its own). More records than standard output's 64 KiB
    // block holds, so that lines meet its end at every offset.
    std::mt19937 random(26);
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    std::vector<std::pair<int16_t, DirListRecord>> records;
    for (const int16_t number : {1, 9, 10, 99, 100, 999, 1000, 9999, 10000, 32767})
        records.push_back({number, DirListRecord{}});
    while (records.size() < 1500) records.push_back({static_cast<int16_t>(pick(1, 32767)), DirListRecord{}});
    for (auto& [number, record] : records) {
        const int kind = pick(0, 3);  // mostly text, some controls, some anything
        const int blankTail = pick(0, 35);
        for (size_t index = 0; index < record.bytes.size(); ++index) {
            const int roll = pick(0, 99);
            uint8_t byte = static_cast<uint8_t>(pick(33, 126));
            if (roll < 25) byte = ' ';
            if (kind == 0 && roll >= 90) byte = static_cast<uint8_t>(pick(0, 31));
            if (kind == 1 && roll >= 97) byte = static_cast<uint8_t>(pick(0, 255));
            record.bytes[index] = byte;
        }
        // Blanks at the end of each field, as a padded record has them.
        for (const size_t end : {size_t{30}, size_t{60}, size_t{95}})
            for (size_t index = end - static_cast<size_t>(std::min(blankTail, 30)); index < end; ++index)
                record.bytes[index] = ' ';
    }
    const struct {
        bool onConsole;
        bool shown;
        uint8_t columns;
    } ways[] = {{false, false, 80}, {true, false, 80}, {true, false, 40}, {true, true, 80},
                {false, false, 55}, {true, false, 55}, {true, true, 55},  {false, false, 40},
                {false, false, 14}};
    for (const auto& way : ways) {
        ListingRun listing(way.onConsole, way.shown, way.columns);
        ListingRun plain(way.onConsole, way.shown, way.columns);
        for (const auto& [number, record] : records) {
            printScreenLine(*listing.runtime, number, record);
            printFileLine(*listing.runtime, number, record);
            printItemByItem(*plain.runtime, number, record);
        }
        const ListingRun::Outcome fast = listing.finish();
        const ListingRun::Outcome expected = plain.finish();
        const std::string way_ = std::to_string(way.onConsole) + std::to_string(way.shown) + std::to_string(way.columns);
        EXPECT_TRUE(fast.output == expected.output) << way_;
        EXPECT_TRUE(fast.dirlst == expected.dirlst) << way_;
        EXPECT_GT(fast.dirlst.size(), 1500u * 7) << way_;
        EXPECT_EQ(fast.rows, expected.rows) << way_;
        EXPECT_EQ(fast.row, expected.row) << way_;
        EXPECT_EQ(fast.column, expected.column) << way_;
        EXPECT_TRUE(fast.terminal == expected.terminal) << way_;
        EXPECT_EQ(fast.terminal.empty(), !way.shown) << way_;
    }
}

}  // namespace
}  // namespace rovan
