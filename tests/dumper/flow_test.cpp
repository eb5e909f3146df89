// Whole dumps on the fake platform: real files in a folder of the test's
// own, standard output redirected into memory, faults injected on demand.
#include "dumper/flow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "tests/fake/fakePlatform.h"
#include "tests/support/scratchFolder.h"
#include "tests/support/dirListFixtures.h"
#include "tests/support/reports.h"
#include "tests/support/usageScreen.h"

namespace rovan {
namespace {

using namespace std::string_literals;
using testing::FakePlatform;
using testing::InjectedFault;
using testing::FileOperation;
using testing::ProcessEnded;
using testing::ScratchFolder;

InjectedFault faultOn(FileOperation operation, int onCall, platform::Fault fault) {
    InjectedFault injected;
    injected.operation = operation;
    injected.onCall = onCall;
    injected.fault = fault;
    return injected;
}

using testing::dirlstLine;
using testing::isOnlyTheReport;
using testing::listingLine;
using testing::record;

std::string blankRecords(int count) { return testing::listOf(count, testing::blankTexts); }

// The dirlst.o lines of records whose three texts are all blank.
std::string blankLines(int from, int to) { return testing::dirlstOf(from, to, testing::blankTexts); }

struct Dump {
    std::string screen;   // what reached redirected standard output
    std::string dirlst;   // dirlst.o afterwards, if it exists
    bool dirlstExists = false;
    int exitCode = -1;
    int keysAwaited = 0;
};

class DumpTest : public ::testing::Test {
protected:
    Dump run(const std::vector<std::string>& arguments) {
        fake.commandArguments = arguments;
        fake.workingFolder = folder.path().string();
        Runtime runtime(fake);
        Dump dump;
        try {
            runProgram(runtime);
        } catch (const ProcessEnded& ended) {
            dump.exitCode = ended.exitCode;
        }
        dump.screen = fake.standardOutput;
        dump.dirlstExists = folder.exists("dirlst.o");
        if (dump.dirlstExists) dump.dirlst = folder.read("dirlst.o");
        dump.keysAwaited = fake.keysAwaited;
        return dump;
    }
    Dump dumpOf(const std::string& bytes) {
        folder.write("DIR.LST", bytes);
        return run({"dir.lst"});
    }

    ScratchFolder folder;
    FakePlatform fake;
};

TEST_F(DumpTest, NoArgumentShowsTheUsageScreenAndTouchesNoFile) {
    const Dump dump = run({});
    EXPECT_EQ(dump.exitCode, 0);
    EXPECT_FALSE(dump.dirlstExists);
    EXPECT_EQ(testing::usageScreenDifference(dump.screen), "");
}

TEST_F(DumpTest, BlanksOnlyCountAsNoArgument) {
    const Dump dump = run({"   "});
    EXPECT_EQ(dump.exitCode, 0);
    EXPECT_FALSE(dump.dirlstExists);
    EXPECT_EQ(testing::usageScreenDifference(dump.screen), "");
}

TEST_F(DumpTest, WorkedExampleSeven) {
    const Dump dump =
        dumpOf(blankRecords(6) + record("ALPHA", "BRAVO TWO", "Charlie  three"));
    EXPECT_EQ(dump.exitCode, 0);
    EXPECT_EQ(dump.dirlst, blankLines(1, 6) + dirlstLine(7, "ALPHA", "BRAVO TWO", "Charlie  three"));
    const std::string line7 = "      7           Charlie  three                     \r\n";
    EXPECT_EQ(dump.screen.substr(dump.screen.size() - line7.size()), line7);
}

TEST_F(DumpTest, WorkedExampleAllBlank) {
    const Dump dump = dumpOf(blankRecords(204));
    EXPECT_EQ(dump.dirlst.substr(dump.dirlst.size() - 9), " 204~~~\r\n");
    EXPECT_EQ(dump.screen.substr(dump.screen.size() - 57),
              "      204           " + std::string(35, ' ') + "\r\n");
}

TEST_F(DumpTest, WorkedExampleFiveDigitsAndAZeroByteThatEndsTheTrim) {
    const std::string last = record("", "X\0"s, "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHI", '\x02');
    const Dump dump = dumpOf(blankRecords(12344) + last);
    EXPECT_EQ(dump.exitCode, 0);
    const std::string line = " 12345~~X\0~ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHI\r\n"s;
    ASSERT_EQ(line.size(), 48u);
    EXPECT_EQ(dump.dirlst, blankLines(1, 12344) + line);
    const std::string screenLine = "      12345           ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHI\r\n";
    EXPECT_EQ(dump.screen.substr(dump.screen.size() - screenLine.size()), screenLine);
}

TEST_F(DumpTest, WorkedExampleTabAndTildesPassUnchanged) {
    const Dump dump = dumpOf(blankRecords(2) + record("A B", "x~y", "P\tQ"));
    EXPECT_EQ(dump.dirlst, blankLines(1, 2) + " 3~A B~x~y~P\tQ\r\n");
    const std::string screenLine = "      3           P\tQ" + std::string(32, ' ') + "\r\n";
    EXPECT_EQ(dump.screen.substr(dump.screen.size() - screenLine.size()), screenLine);
}

TEST_F(DumpTest, WorkedExampleShortLastRecordIsPaddedWithZeroBytes) {
    const std::string file = record("ONE", "TWO", "").substr(0, 49);
    ASSERT_EQ(file.size(), 49u);
    const Dump dump = dumpOf(file);
    const std::string line =
        " 1~ONE~TWO" + std::string(16, ' ') + std::string(11, '\0') + "~" + std::string(35, '\0') + "\r\n";
    ASSERT_EQ(line.size(), 75u);
    EXPECT_EQ(dump.dirlst, line);
    // The zero bytes of text3 are left out of redirected output.
    EXPECT_EQ(dump.screen, "      1           \r\n");
}

// Files made of one repeated byte that is not a blank, so no trim applies:
// each line shows exactly how many bytes of each text came from the file.
struct LengthCase {
    int length;
    std::string dirlst;
};

std::string letters(size_t count) { return std::string(count, 'R'); }
std::string zeros(size_t count) { return std::string(count, '\0'); }
std::string wholeLine(int n) {
    return " " + std::to_string(n) + "~" + letters(30) + "~" + letters(30) + "~" + letters(35) + "\r\n";
}

class LengthTable : public DumpTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(LengthTable, CountsAndPadsRecordsByLength) {
    const Dump dump = dumpOf(std::string(static_cast<size_t>(GetParam().length), 'R'));
    EXPECT_EQ(dump.exitCode, 0);
    EXPECT_TRUE(dump.dirlstExists);
    EXPECT_EQ(dump.dirlst, GetParam().dirlst);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, LengthTable,
    ::testing::Values(
        LengthCase{0, ""}, LengthCase{47, ""}, LengthCase{48, ""},
        LengthCase{49, " 1~" + letters(30) + "~" + letters(19) + zeros(11) + "~" + zeros(35) + "\r\n"},
        LengthCase{95, " 1~" + letters(30) + "~" + letters(30) + "~" + letters(35) + "\r\n"},
        LengthCase{96, wholeLine(1)},
        LengthCase{143, wholeLine(1)},
        LengthCase{144, wholeLine(1) + " 2~" + letters(30) + "~" + letters(18) + zeros(12) + "~" +
                            zeros(35) + "\r\n"},
        LengthCase{240, wholeLine(1) + wholeLine(2)},
        LengthCase{241, wholeLine(1) + wholeLine(2) + " 3~" + letters(30) + "~" + letters(19) +
                            zeros(11) + "~" + zeros(35) + "\r\n"}),
    [](const ::testing::TestParamInfo<LengthCase>& info) { return std::to_string(info.param.length); });

TEST_F(DumpTest, EveryByteValueReachesTheFileUnchanged) {
    // Bytes 0 to 255 spread over the texts of three records; blanks at a
    // text's end are trimmed, so each text ends with a byte that is not one.
    std::string file, expected;
    for (int r = 0; r < 3; ++r) {
        std::string texts[3];
        for (int t = 0; t < 3; ++t) {
            const size_t width = t == 2 ? 35 : 30;
            for (size_t i = 0; i < width; ++i) texts[t] += static_cast<char>((r * 95 + t * 32 + i) % 256);
            texts[t].back() = 'E';
        }
        file += texts[0] + texts[1] + texts[2] + '\xff';
        expected += " " + std::to_string(r + 1) + "~" + texts[0] + "~" + texts[1] + "~" + texts[2] + "\r\n";
    }
    const Dump dump = dumpOf(file);
    EXPECT_EQ(dump.dirlst, expected);
}

TEST_F(DumpTest, TheLargestCountIsListedWhole) {
    const Dump dump = dumpOf(blankRecords(32767));
    EXPECT_EQ(dump.exitCode, 0);
    EXPECT_EQ(dump.dirlst, blankLines(1, 32767));
}

TEST_F(DumpTest, TooLongToCountReportsOverflowAndLeavesDirlstEmpty) {
    folder.write("dirlst.o", "old content");
    const Dump dump = dumpOf(std::string(3'145'680, ' '));
    EXPECT_EQ(dump.exitCode, 0);
    EXPECT_TRUE(isOnlyTheReport(dump.screen, "Overflow")) << dump.screen;
    EXPECT_TRUE(dump.dirlstExists);
    EXPECT_EQ(dump.dirlst, "");
}

TEST_F(DumpTest, AnOldLongerDirlstIsCutToTheNewDump) {
    folder.write("dirlst.o", std::string(5000, 'x'));
    const Dump dump = dumpOf(record("A", "B", "C"));
    EXPECT_EQ(dump.dirlst, dirlstLine(1, "A", "B", "C"));
}

TEST_F(DumpTest, AMissingInputIsReportedAndLeavesDirlstUntouched) {
    folder.write("dirlst.o", "keep me");
    const Dump dump = run({"new.lst"});
    EXPECT_EQ(dump.exitCode, 0);
    EXPECT_TRUE(isOnlyTheReport(dump.screen, "File not found")) << dump.screen;
    EXPECT_FALSE(folder.exists("new.lst"));
    EXPECT_EQ(dump.dirlst, "keep me");
}

TEST_F(DumpTest, AMissingFolderLeavesDirlstUntouched) {
    folder.write("dirlst.o", "keep me");
    const Dump dump = run({"nowhere/dir.lst"});
    EXPECT_EQ(dump.exitCode, 0);
    EXPECT_TRUE(isOnlyTheReport(dump.screen, "Path not found")) << dump.screen;
    EXPECT_EQ(dump.dirlst, "keep me");
}

TEST_F(DumpTest, AReadRefusedAtRecordKKeepsTheLinesBeforeIt) {
    InjectedFault badRecord = faultOn(FileOperation::readAt, 1, platform::Fault::accessDenied);
    badRecord.atOffset = 2 * 96;  // record 3
    fake.injectFault(badRecord);
    const Dump dump = dumpOf(blankRecords(5));
    EXPECT_EQ(dump.exitCode, 0);
    // The ending closes dirlst.o, which writes what its buffer held.
    EXPECT_EQ(dump.dirlst, blankLines(1, 2));
    const std::string screenLines = testing::listingOf(1, 2, testing::blankTexts);
    ASSERT_EQ(dump.screen.substr(0, screenLines.size()), screenLines);
    EXPECT_TRUE(isOnlyTheReport(dump.screen.substr(screenLines.size()), "Path/File access error")) << dump.screen;
}

// Records whose third text names their number, so that a line out of place
// shows; and the two listings of records from..to of them.
testing::Texts numbered(int n) { return {"T1", "", "R" + std::to_string(n)}; }

std::string numberedRecords(int count) { return testing::listOf(count, numbered); }

std::string numberedScreen(int from, int to) { return testing::listingOf(from, to, numbered); }

std::string numberedLines(int from, int to) { return testing::dirlstOf(from, to, numbered); }

// A bad spot in the input, wherever it lies against the blocks read ahead,
// ends the dump at its own record: the outcome of one read per record.
class ReadFailureAt : public DumpTest, public ::testing::WithParamInterface<int> {};

TEST_P(ReadFailureAt, EndsTheDumpAtThatRecord) {
    constexpr int count = 2100;
    const int bad = GetParam();
    InjectedFault badSpot = faultOn(FileOperation::readAt, 1, platform::Fault::ioError);
    badSpot.atOffset = int64_t{bad - 1} * 96 + 50;
    fake.injectFault(badSpot);
    const Dump dump = dumpOf(numberedRecords(count));
    EXPECT_EQ(dump.exitCode, 0);
    const std::string before = numberedScreen(1, bad - 1);
    ASSERT_EQ(dump.screen.substr(0, before.size()), before) << "record " << bad;
    EXPECT_TRUE(isOnlyTheReport(dump.screen.substr(before.size()), "Device I/O error"))
        << dump.screen.substr(before.size());
    EXPECT_EQ(dump.dirlst, numberedLines(1, bad - 1));
}

INSTANTIATE_TEST_SUITE_P(Records, ReadFailureAt, ::testing::Values(1, 2, 1023, 1024, 1025, 2048, 2100),
                         [](const ::testing::TestParamInfo<int>& info) { return "Record" + std::to_string(info.param); });

TEST_F(DumpTest, ALargeListIsReadInBlocksOfTheHostsSize) {
    // The records of one read are what the host answers: 1,024 where memory
    // is plenty, fewer on a host with little room for data.
    struct Case {
        int64_t recordsAhead;
        int records;
        int reads;
    };
    for (const Case& row : {Case{1024, 2100, 3}, Case{32, 84, 3}, Case{32, 64, 2}, Case{1, 5, 5}}) {
        fake.recordsReadAhead = row.recordsAhead;
        fake.readCalls = 0;
        const Dump dump = dumpOf(numberedRecords(row.records));
        EXPECT_EQ(dump.screen, numberedScreen(1, row.records)) << row.recordsAhead;
        EXPECT_EQ(dump.dirlst, numberedLines(1, row.records)) << row.recordsAhead;
        EXPECT_EQ(fake.readCalls, row.reads) << row.recordsAhead << " " << row.records;
        fake.standardOutput.clear();
    }
}

TEST_F(DumpTest, AWriteRefusedKeepsTheWholeBlocksWrittenBefore) {
    // The second 512-byte write of dirlst.o is refused, and so is the retry of
    // the same block when the ending closes the channel.
    fake.injectFault(faultOn(FileOperation::write, 2, platform::Fault::accessDenied));
    fake.injectFault(faultOn(FileOperation::write, 3, platform::Fault::accessDenied));
    const Dump dump = dumpOf(blankRecords(300));
    EXPECT_EQ(dump.exitCode, 0);
    const std::string all = blankLines(1, 300);
    EXPECT_EQ(dump.dirlst, all.substr(0, 512));
    // The byte that found the buffer full a second time, the 1025th, belongs
    // to the record whose file line failed; its screen line is shown.
    int failingRecord = 0;
    for (size_t end = 0; end <= 1024; end = all.find('\n', end) + 1) ++failingRecord;
    const std::string lastShown = listingLine(failingRecord, "");
    const size_t report = dump.screen.find("\r\n\r\nPath/File access error");
    ASSERT_NE(report, std::string::npos) << dump.screen;
    EXPECT_EQ(dump.screen.substr(report + 2 - lastShown.size(), lastShown.size()), lastShown);
    EXPECT_EQ(dump.screen.find(" " + std::to_string(failingRecord + 1) + "      "), std::string::npos);
}

TEST_F(DumpTest, OnTheConsoleAnErrorWaitsForAKey) {
    fake.outputIsConsole = true;
    fake.inputIsConsole = true;
    const Dump dump = run({"nowhere/dir.lst"});
    EXPECT_EQ(dump.exitCode, 0);
    EXPECT_EQ(dump.keysAwaited, 1);
    EXPECT_FALSE(dump.dirlstExists);
}

TEST_F(DumpTest, AfterTheNormalEndNoKeyIsAwaited) {
    fake.outputIsConsole = true;
    fake.inputIsConsole = true;
    const Dump dump = dumpOf(record("A", "B", "C"));
    EXPECT_EQ(dump.exitCode, 0);
    EXPECT_EQ(dump.keysAwaited, 0);
    EXPECT_EQ(dump.dirlst, " 1~A~B~C\r\n");
}

}  // namespace
}  // namespace rovan

namespace rovan {
namespace {

// The help words: the usage screen's bytes exactly as with no argument, and
// the version line alone, also on the console, where nothing is cleared.
TEST_F(DumpTest, HelpWordsShowTheUsageScreenOfARunWithoutArgument) {
    const std::string usage = run({}).screen;
    for (const char* word : {"/?", "-?", "-h", "--help"}) {
        fake.standardOutput.clear();
        const Dump dump = run({word});
        EXPECT_EQ(dump.exitCode, 0) << word;
        EXPECT_EQ(dump.screen, usage) << word;
        EXPECT_FALSE(dump.dirlstExists) << word;
    }
}

TEST_F(DumpTest, VersionIsOneLineWithTheUsageScreensVersion) {
    // The version the usage screen's title ends with.
    const std::vector<std::string> usage = testing::linesOf(run({}).screen);
    ASSERT_GE(usage.size(), 2u);
    ASSERT_TRUE(usage[1].ends_with(", Version 1.0")) << "usage screen line 2: " << usage[1];
    // It ends as the host's own programs end their lines.
    for (const std::string lineEnd : {"\n", "\r\n"}) {
        fake.hostLineEnd = lineEnd;
        for (const char* word : {"--version", "-V"}) {
            fake.standardOutput.clear();
            const Dump dump = run({word});
            EXPECT_EQ(dump.exitCode, 0) << word;
            EXPECT_EQ(dump.screen, "rovan 1.0" + lineEnd) << word;
            EXPECT_FALSE(dump.dirlstExists) << word;
        }
    }
}

TEST_F(DumpTest, VersionOnTheConsoleNeitherClearsNorPrompts) {
    fake.outputIsConsole = true;
    fake.inputIsConsole = true;
    fake.terminal.present = true;
    const Dump dump = run({"--version"});
    EXPECT_EQ(dump.exitCode, 0);
    EXPECT_EQ(dump.screen, "rovan 1.0" + fake.hostLineEnd);
    EXPECT_EQ(fake.screenBytes, "");
    EXPECT_EQ(fake.cursorQueries, 0);
    EXPECT_EQ(dump.keysAwaited, 0);
}

// Standard output redirected while a terminal shows the screen (which may
// be the terminal standard output writes too): the screen's clear goes out
// before the listing's bytes that follow it, at the end as on the way.
TEST_F(DumpTest, RedirectedBytesFollowTheClearThatCameBeforeThem) {
    fake.terminal.present = true;
    folder.write("DIR.LST", record("C:\\PCB\\DIR1", "", "Help Desk"));
    const Dump dump = run({"DIR.LST"});
    EXPECT_EQ(dump.exitCode, 0);
    ASSERT_NE(fake.screenBytes, "");
    const auto firstOf = [this](std::string_view prefix) {
        for (size_t index = 0; index < fake.events.size(); ++index)
            if (fake.events[index].starts_with(prefix)) return index;
        return fake.events.size();
    };
    const size_t clear = firstOf("screen:");
    const size_t listing = firstOf("stdout:");
    ASSERT_LT(listing, fake.events.size());
    EXPECT_LT(clear, listing) << "the listing's bytes went out before the screen's clear";
}

// Only the version line alone goes without a console: its terminal is not
// even opened, while the start's own "NO87=" line still comes first. Every
// other run opens the screen once.
TEST_F(DumpTest, OnlyTheVersionLineStartsNoConsole) {
    folder.write("DIR.LST", record("C:\\PCB\\DIR1", "", "Files"));
    fake.outputIsConsole = true;
    fake.terminal.present = true;
    fake.environment.push_back("NO87=off");
    const struct {
        std::vector<std::string> arguments;
        int screensOpened;
        std::string_view outputStart;
    } cases[] = {
        {{"--version"}, 0, "off\r\nrovan 1.0"},
        {{"-V"}, 0, "off\r\nrovan 1.0"},
        {{"--help"}, 1, "off\r\n"},
        {{}, 1, "off\r\n"},
        {{"--version", "x"}, 1, "off\r\n"},
        {{"DIR.LST"}, 1, "off\r\n"},
    };
    for (const auto& test : cases) {
        fake.standardOutput.clear();
        fake.screensOpened = 0;
        const Dump dump = run(test.arguments);
        const std::string name = test.arguments.empty() ? "(none)" : test.arguments.front();
        EXPECT_EQ(dump.exitCode, 0) << name;
        EXPECT_EQ(fake.screensOpened, test.screensOpened) << name;
        EXPECT_TRUE(dump.screen.starts_with(test.outputStart)) << name << ": " << dump.screen;
    }
}

TEST_F(DumpTest, AListFileNamedLikeAHelpWordIsReachedByItsPath) {
    folder.write("--help", record("C:\\PCB\\DIR1", "", "Help Desk"));
    const Dump dump = run({"./--help"});
    EXPECT_EQ(dump.exitCode, 0);
    EXPECT_EQ(dump.dirlst, dirlstLine(1, "C:\\PCB\\DIR1", "", "Help Desk"));
}

}  // namespace
}  // namespace rovan
