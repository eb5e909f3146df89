/*
 * Runs the error handling on a fake platform and compares the bytes, screen cells and logged
 * events that come out. The fixture's start() builds and starts a Runtime over the fake, and a
 * body run through runToEnd() then raises an error or ends the program. The process ends as a
 * ProcessEnded exception, so the Runtime and the fake can still be read afterwards. Most settings
 * of the fake go in before start(); a fault meant only for the ending goes in after it. A started
 * run changes the process-wide new handler, so each run has to be ended before the next begins.
 */
#include "runtime/errors.h"
#include "runtime/faultErrors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "runtime/channels.h"
#include "runtime/console.h"
#include "runtime/runtime.h"
#include "tests/fake/fakePlatform.h"
#include "tests/support/scratchFolder.h"
#include "tests/support/terminalEmulator.h"
#include "tests/support/screenText.h"

namespace rovan {
namespace {

using testing::FakePlatform;
using testing::ProcessEnded;

// The addresses are plain numbers that the reports are expected to show unchanged: 0x00420017
// comes out as 0042:0017, with no load base taken off.
const void* codeAddress(uintptr_t address) { return reinterpret_cast<const void*>(address); }

// Ends a run that a test has left going, so that no handler of it stays.
void endRun(Runtime& runtime) {
    // TearDown and start() call this without knowing whether the test has already ended its run.
    // The flag keeps a run whose handlers are gone from being ended a second time.
    if (!runtime.errors.handlersInstalled) return;
    try {
        endProgram(runtime);
    } catch (const ProcessEnded&) {
    }
}

// Each test gets a fresh fixture, so settings of the fake do not leak from one to the next. The
// new handler belongs to the whole process and would leak, which is why TearDown ends a run still
// going. It does so even after a failed ASSERT has left the test body early.
class ErrorsTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (runtime) endRun(*runtime);
    }

    // Can be called repeatedly in one test. emplace destroys the former Runtime, so that run is
    // ended first and references from an earlier call become invalid. The fake is not reset:
    // output, events and counters carry on, and loops must clear whatever they compare.
    Runtime& start() {
        if (runtime) endRun(*runtime);
        runtime.emplace(fake);
        startRuntime(*runtime);
        return *runtime;
    }

    // Runs the body, which must end the process, and gives the exit code.
    int runToEnd(const std::function<void(Runtime&)>& body) {
        // Needs an earlier start(), since runtime is dereferenced unchecked. A body that returns
        // normally records a failure and gives -1, which cannot be mistaken for the expected exit
        // code 0.
        try {
            body(*runtime);
        } catch (const ProcessEnded& ended) {
            return ended.exitCode;
        }
        ADD_FAILURE() << "the run came back instead of ending";
        return -1;
    }

    // Raises the code from inside a service that the flow called from a
    // known address.
    int raiseFromService(ErrorCode code, uintptr_t address = 0x1234ABCD) {
        // The ServiceCall must still be alive when the error is raised, because the report takes
        // its address from it. The exception then unwinds it. The default address is shown as
        // 1234:ABCD.
        return runToEnd([&](Runtime& r) {
            ServiceCall call(r.errors, codeAddress(address));
            raiseError(r, code);
        });
    }

    // Everything but the terminal's own bytes, whose detail is the console's.
    std::vector<std::string> eventsBesidesScreen() const {
        // Keeps the order of the events but returns a new vector on each call. Callers store it in
        // a local before taking iterators, since begin() and end() of two calls would belong to
        // different vectors.
        std::vector<std::string> kept;
        std::copy_if(fake.events.begin(), fake.events.end(), std::back_inserter(kept),
                     [](const std::string& event) { return !event.starts_with("screen:"); });
        return kept;
    }

    // Declared before runtime, so it is destroyed after the Runtime that was built on it.
    FakePlatform fake;
    std::optional<Runtime> runtime;
};

// Codes without a row share one text wherever they lie: 0 and 1 are below the listed rows, 62
// falls among them and 65535 is far above.
TEST(ErrorMessage, GivesTheRowOrUnprintable) {
    const struct {
        ErrorCode code;
        std::string_view message;
    } cases[] = {
        {5, "Illegal function call"}, {6, "Overflow"},
        {11, "Division by zero"},     {14, "Out of string space"},
        {57, "Device I/O error"},     {72, "Disk-media error"},
        {75, "Path/File access error"}, {76, "Path not found"},
        {0, "Unprintable error"},     {1, "Unprintable error"},
        {62, "Unprintable error"},    {65535, "Unprintable error"},
    };
    for (const auto& row : cases) EXPECT_EQ(errorMessage(row.code), row.message) << row.code;
}

// Redirected output raises only the faults of a device or medium: the
// rows that every service shares.
TEST(FaultError, DeviceAndMediumFaultsByKindOfDevice) {
    using platform::Fault;
    // The operation stays fixed at writeConsole while fault and medium vary. The medium can change
    // the answer: noMedium is diskNotReady on a disk but deviceTimeout on a device, while ioError
    // is the same on both. An expected none means that the shared rows give no error.
    const struct {
        Fault fault;
        bool onDisk;
        ErrorCode error;
    } cases[] = {
        {Fault::lockConflict, true, errorCode::permissionDenied},
        {Fault::readOnlyFs, true, errorCode::permissionDenied},
        {Fault::noDevice, false, errorCode::deviceUnavailable},
        {Fault::noMedium, true, errorCode::diskNotReady},
        {Fault::noMedium, false, errorCode::deviceTimeout},
        {Fault::mediumType, true, errorCode::diskMediaError},
        {Fault::mediumType, false, errorCode::deviceIoError},
        {Fault::ioError, true, errorCode::deviceIoError},
        {Fault::ioError, false, errorCode::deviceIoError},
        // Not faults of a device or medium: their services decide.
        {Fault::none, true, errorCode::none},
        {Fault::notFound, true, errorCode::none},
        {Fault::noSpace, true, errorCode::none},
        {Fault::accessDenied, true, errorCode::none},
    };
    for (const auto& row : cases)
        EXPECT_EQ(faultError(FaultOperation::writeConsole, row.fault, row.onDisk ? FaultMedium::disk : FaultMedium::device),
                  row.error)
            << static_cast<int>(row.fault) << " onDisk " << row.onDisk;
}

// The base is subtracted and the low 32 bits are split into two groups of four digits. 0x1000 +
// 0x1FFFF is 0x20FFF; less 0x1000 it is 0x1FFFF, shown as 0001:FFFF. Address 0 has to be caught
// before the subtraction: 0 less 0x4000 would wrap and show FFFF:C000 instead of 0000:0000.
TEST(ReportAddress, IsTheRelativeAddressInTwoUpperCaseGroups) {
    // 64-bit addresses; a 32-bit processor (armhf) takes the cases that fit.
    const struct {
        uint64_t address;
        uint64_t base;
        std::string_view shown;
    } cases[] = {
        {0x5555'5555'0000 + 0x1A2B, 0x5555'5555'0000, "0000:1A2B"},
        {0x1000 + 0x0001'FFFF, 0x1000, "0001:FFFF"},
        {0xABCD'EF01, 0, "ABCD:EF01"},
        // Only the low 32 bits of a relative address have room.
        {0x12'3456'789A, 0, "3456:789A"},
        // No flow call recorded yet.
        {0, 0x4000, "0000:0000"},
    };
    for (const auto& row : cases) {
        // Without this, the casts below would drop the high bits on a 32-bit processor and compare
        // a different address.
        if (row.address > UINTPTR_MAX || row.base > UINTPTR_MAX) continue;
        // Four digits, a colon and four digits fill all nine characters, leaving no room for a
        // terminating zero. The view below therefore gets its length explicitly.
        const std::array<char, 9> digits =
            reportAddress(static_cast<uintptr_t>(row.address), static_cast<uintptr_t>(row.base));
        EXPECT_EQ(std::string_view(digits.data(), digits.size()), row.shown);
    }
}

TEST_F(ErrorsTest, ReportBytesOnRedirectedOutput) {
    const struct {
        ErrorCode code;
        std::string_view line;
    } cases[] = {
        {76, "Path not found in module ROVAN    at address 1234:ABCD"},
        {61, "Disk full in module ROVAN    at address 1234:ABCD"},
        {6, "Overflow in module ROVAN    at address 1234:ABCD"},
        {99, "Unprintable error in module ROVAN    at address 1234:ABCD"},
    };
    for (const auto& row : cases) {
        // The fake gathers output across runs, so the former row's report must go before this one
        // is compared. The exit code is 0 even though an error ended the run.
        fake.standardOutput.clear();
        start();
        EXPECT_EQ(raiseFromService(row.code), 0);
        EXPECT_EQ(fake.standardOutput, "\r\n" + std::string(row.line) + "\r\n");
        EXPECT_EQ(fake.keysAwaited, 0);
    }
}

// A piece of the report or of the prompt that standard output does not take
// whole goes to standard error whole; what standard output took stays there.
TEST_F(ErrorsTest, ReportThatStandardOutputRefusesGoesToStandardError) {
    const std::string report = "Path not found in module ROVAN    at address 1234:ABCD\r\n";
    const std::string prompt = "Hit any key to return to system";
    const struct {
        const char* name;
        bool onConsole;
        platform::Fault fault;
        std::optional<size_t> room;
        std::string standardOutput;
        std::string standardError;
    } cases[] = {
        {"every write fails", false, platform::Fault::noSpace, std::nullopt, "", "\r\n" + report},
        {"cut short in the report line", false, platform::Fault::none, 5, "\r\nPat", report},
        {"cut short exactly after the empty line", false, platform::Fault::none, 2, "\r\n", report},
        // On the console they are rows of the screen, whatever the stream does.
        {"on the console", true, platform::Fault::ioError, std::nullopt, "", ""},
    };
    // The empty line and the report line are separate pieces. With room for 5 bytes, the empty
    // line takes 2 and "Pat" the other 3, so only the report line is repeated whole on standard
    // error. With room for 2, the empty line fits exactly and the report line is again the only
    // piece repeated.
    for (const auto& row : cases) {
        fake.standardOutput.clear();
        fake.standardError.clear();
        fake.outputIsConsole = row.onConsole;
        fake.inputIsConsole = row.onConsole;
        start();
        // Set after start(), so that only the ending meets the fault, and taken back below because
        // the next row uses the same fake.
        fake.standardOutputFault = row.fault;
        fake.standardOutputRoom = row.room;
        EXPECT_EQ(raiseFromService(errorCode::pathNotFound), 0) << row.name;
        EXPECT_EQ(fake.standardOutput, row.standardOutput) << row.name;
        EXPECT_EQ(fake.standardError, row.standardError) << row.name;
        fake.standardOutputFault = platform::Fault::none;
        fake.standardOutputRoom.reset();
    }
}

TEST_F(ErrorsTest, ReportThatStandardOutputTakesLeavesStandardErrorAlone) {
    start();
    EXPECT_EQ(raiseFromService(errorCode::pathNotFound), 0);
    // Shows that a report was made at all; otherwise an empty standard error would prove nothing.
    EXPECT_NE(fake.standardOutput, "");
    EXPECT_EQ(fake.standardError, "");
}

TEST_F(ErrorsTest, ReportNamesTheOutermostServiceCall) {
    Runtime& r = start();
    {
        // This call is over when its scope closes, so its address must not appear in the report.
        // Of the two calls alive at the error, the outer one counts, as it holds the place in the
        // flow.
        ServiceCall earlier(r.errors, codeAddress(0x0BAD'0BAD));
    }
    EXPECT_EQ(runToEnd([](Runtime& rt) {
                  ServiceCall flowCall(rt.errors, codeAddress(0x0042'0017));
                  ServiceCall nested(rt.errors, codeAddress(0x0099'0099));
                  raiseError(rt, errorCode::badFileMode);
              }),
              0);
    EXPECT_EQ(fake.standardOutput, "\r\nBad file mode in module ROVAN    at address 0042:0017\r\n");
}

TEST_F(ErrorsTest, PrintedOutputStandsBeforeTheReport) {
    Runtime& r = start();
    printLastItem(r, "before");
    EXPECT_EQ(raiseFromService(errorCode::diskFull), 0);
    // The first line end closes the printed line and the second opens the report, which leaves an
    // empty line between them.
    EXPECT_EQ(fake.standardOutput,
              "before\r\n\r\nDisk full in module ROVAN    at address 1234:ABCD\r\n");
}

// On the console the report and the prompt are rows of the screen, shown
// in a frame before the wait; the terminal then shows what the model holds.
TEST_F(ErrorsTest, EndingOnTheConsoleShowsThePromptAndWaits) {
    fake.outputIsConsole = true;
    fake.inputIsConsole = true;
    fake.terminal.present = true;
    Runtime& r = start();
    clearScreen(r);
    printLastItem(r, "before");
    EXPECT_EQ(raiseFromService(errorCode::pathNotFound), 0);
    EXPECT_EQ(fake.standardOutput, "");
    // "before" is on row 1, the report on row 3 and the prompt on row 5, with empty rows between,
    // so the cursor ends on row 6. The comparison takes one character more than this text, to show
    // that nothing follows.
    const std::string shown =
        "before\n\nPath not found in module ROVAN    at address 1234:ABCD\n\nHit any key to return to system\n\n";
    EXPECT_EQ(testing::screenText(r.console.screen).substr(0, shown.size() + 1), shown + "\n");
    EXPECT_EQ(r.console.row, 6);
    EXPECT_EQ(r.console.column, 1);

    // The prompt was on the terminal before the wait began.
    const auto wait = std::find(fake.events.begin(), fake.events.end(), "waitKey");
    ASSERT_NE(wait, fake.events.end());
    std::string beforeWait;
    // Replays only the screen bytes logged before the wait; 7 is the length of "screen:". The
    // prompt is 31 characters long, hence the columns read below.
    for (auto event = fake.events.begin(); event != wait; ++event)
        if (event->starts_with("screen:")) beforeWait += event->substr(7);
    testing::TerminalEmulator atWait(25, 80);
    atWait.feed(beforeWait);
    std::string promptRow;
    for (int column = 1; column <= 31; ++column) promptRow += static_cast<char>(atWait.at(5, column));
    EXPECT_EQ(promptRow, "Hit any key to return to system");

    // At the end the terminal shows the model cell for cell.
    testing::TerminalEmulator terminal(25, 80);
    terminal.feed(fake.screenBytes);
    EXPECT_EQ(terminal.problems, std::vector<std::string>{});
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column)
            EXPECT_EQ(terminal.at(row, column),
                      r.console.screen.at(static_cast<uint8_t>(row), static_cast<uint8_t>(column)).byte)
                << row << "," << column;
    EXPECT_EQ(terminal.cursorRow(), 6);
    EXPECT_TRUE(terminal.cursorVisible());

    const std::vector<std::string> events = eventsBesidesScreen();
    const auto discard = std::find(events.begin(), events.end(), "discardKeys");
    ASSERT_NE(discard, events.end());
    // Waiting keys are discarded before the wait, so an earlier key press cannot answer the
    // prompt. The platform's settings are put back only after the key has come.
    EXPECT_EQ(std::vector<std::string>(discard, events.end()),
              (std::vector<std::string>{"discardKeys", "waitKey", "breakChecking:1", "signalsRemoved", "arithmetic",
                                        "exit:0"}));
    EXPECT_EQ(fake.keysDiscarded, 1);
    EXPECT_EQ(fake.keysAwaited, 1);
}

TEST_F(ErrorsTest, FailureWhileTheEndingClosesIsReportedOnceMoreThenPrompted) {
    testing::ScratchFolder folder;
    fake.workingFolder = folder.path().string();
    fake.outputIsConsole = true;
    fake.inputIsConsole = true;
    Runtime& r = start();
    openChannel(r, "O", 1, "dirlst.o", -1);
    selectPrintChannel(r, 1);
    printLastItem(r, "held in the channel");
    // The printed line is still held in channel 1, so the first file write happens when the ending
    // closes the channel. That write fails and raises Disk full inside the first ending. The outer
    // call is still recorded, so both reports show the same address, and only one prompt follows.
    fake.injectFault({testing::FileOperation::write, 1, platform::Fault::noSpace, -1, {}});

    EXPECT_EQ(raiseFromService(errorCode::pathNotFound, 0x0007'0070), 0);
    EXPECT_EQ(fake.standardOutput, "");
    const std::string shown =
        "\nPath not found in module ROVAN    at address 0007:0070\n"
        "\nDisk full in module ROVAN    at address 0007:0070\n"
        "\nHit any key to return to system\n\n";
    EXPECT_EQ(testing::screenText(r.console.screen).substr(0, shown.size() + 1), shown + "\n");
    EXPECT_EQ(fake.keysAwaited, 1);
    EXPECT_EQ(fake.events.back(), "exit:0");
}

TEST_F(ErrorsTest, NoPromptWhenEitherStreamIsRedirected) {
    const struct {
        bool outputIsConsole;
        bool inputIsConsole;
    } cases[] = {{true, false}, {false, true}, {false, false}};
    for (const auto& row : cases) {
        // A platform of its own for each row starts the key counters at 0. TearDown does not know
        // this run, so it has to end inside the loop.
        FakePlatform platform;
        platform.outputIsConsole = row.outputIsConsole;
        platform.inputIsConsole = row.inputIsConsole;
        Runtime r(platform);
        startRuntime(r);
        try {
            ServiceCall call(r.errors, codeAddress(0x10));
            raiseError(r, errorCode::fileNotFound);
        } catch (const ProcessEnded& ended) {
            EXPECT_EQ(ended.exitCode, 0);
        }
        const std::string report = "File not found in module ROVAN    at address 0000:0010";
        if (row.outputIsConsole) {
            EXPECT_EQ(platform.standardOutput, "");
            // The 3 added characters are the line end before the report and the two after it. The
            // last of them shows an empty row where the prompt would otherwise begin.
            EXPECT_EQ(testing::screenText(r.console.screen).substr(0, report.size() + 3), "\n" + report + "\n\n");
        } else {
            EXPECT_EQ(platform.standardOutput, "\r\n" + report + "\r\n") << row.inputIsConsole;
        }
        EXPECT_EQ(platform.keysDiscarded, 0);
        EXPECT_EQ(platform.keysAwaited, 0);
        ASSERT_FALSE(platform.events.empty());
        // If raiseError returned, the catch block with its check would be skipped; this last event
        // is what proves that the run ended.
        EXPECT_EQ(platform.events.back(), "exit:0");
    }
}

TEST_F(ErrorsTest, NormalEndOnTheConsoleHasNoReportAndNoPrompt) {
    fake.outputIsConsole = true;
    fake.inputIsConsole = true;
    start();
    EXPECT_EQ(runToEnd([](Runtime& r) { endProgram(r); }), 0);
    EXPECT_EQ(fake.standardOutput, "");
    EXPECT_EQ(fake.keysAwaited, 0);
    EXPECT_EQ(runtime->errors.currentError, errorCode::none);
    const std::vector<std::string> events = eventsBesidesScreen();
    // The last four events undo the start-up: break checking returns to its saved value, the
    // signal handlers go, the arithmetic is reset, and the exit comes last.
    const std::vector<std::string> tail(events.end() - 4, events.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"breakChecking:1", "signalsRemoved", "arithmetic", "exit:0"}));
    EXPECT_FALSE(fake.signalHandlersInstalled);
    EXPECT_TRUE(fake.breakChecking);
}

TEST_F(ErrorsTest, NormalEndSendsTheLastRedirectedBlock) {
    Runtime& r = start();
    printLastItem(r, "last line");
    EXPECT_EQ(runToEnd([](Runtime& rt) { endProgram(rt); }), 0);
    EXPECT_EQ(fake.standardOutput, "last line\r\n");
}

TEST_F(ErrorsTest, FaultOnTheLastRedirectedBlockIsStillRaised) {
    Runtime& r = start();
    printLastItem(r, "last line");
    // Set after printing, so it can strike only if the line is still held and is first sent by
    // endProgram. The exit code stays 0, and the error shows in currentError.
    fake.standardOutputFault = platform::Fault::ioError;
    EXPECT_EQ(runToEnd([](Runtime& rt) { endProgram(rt); }), 0);
    EXPECT_EQ(r.errors.currentError, errorCode::deviceIoError);
}

TEST_F(ErrorsTest, No87EntryIsEchoedBeforeAnyOtherOutput) {
    const struct {
        std::string entry;
        std::string echoed;
    } cases[] = {
        {"NO87=Coprocessor ignored", "Coprocessor ignored\r\n"},
        {"NO87=   leading blanks go ", "leading blanks go \r\n"},
        {"NO87=\ta tab is no blank", "\ta tab is no blank\r\n"},
        {"NO87=    ", ""},
        {"NO87=", ""},
        {"no87=lower case is another entry", ""},
        {"NO87X=other", ""},
    };
    // Only blanks directly after the equals sign are dropped: a tab stays, and so does a trailing
    // blank. The name must match exactly, in upper case and followed at once by the equals sign. A
    // value with nothing but blanks prints no line at all, not even an empty one.
    for (const auto& row : cases) {
        FakePlatform platform;
        platform.environment = {"PATH=/bin", row.entry};
        platform.outputIsConsole = true;
        platform.inputIsConsole = true;
        platform.terminal.present = true;
        Runtime r(platform);
        startRuntime(r);
        // Goes to the screen because output is a console, so standard output holds nothing but the
        // echo.
        printLastItem(r, "x");
        EXPECT_EQ(platform.standardOutput, row.echoed) << row.entry;
        if (!row.echoed.empty()) {
            ASSERT_FALSE(platform.events.empty());
            EXPECT_EQ(platform.events.front(), "stdout:" + row.echoed);
        }
        // TearDown ends only the fixture's run. Left going, this one would leave its new handler
        // in place after its Runtime is destroyed.
        endRun(r);
    }
}

TEST_F(ErrorsTest, StartUpRunsInOrderAndSwitchesBreakCheckingOff) {
    fake.environment = {"NO87=here"};
    // Starts as on, so that the saved value can be told from the value that start-up sets.
    fake.breakChecking = true;
    Runtime& r = start();
    const std::vector<std::string> events = eventsBesidesScreen();
    const std::vector<std::string> expected = {"stdout:here\r\n", "arithmetic", "signals", "breakChecking:0"};
    EXPECT_EQ(events, expected);
    EXPECT_TRUE(fake.signalHandlersInstalled);
    EXPECT_TRUE(r.errors.savedBreakChecking);
    EXPECT_FALSE(fake.breakChecking);
    EXPECT_EQ(r.errors.currentError, errorCode::none);
}

TEST_F(ErrorsTest, ArithmeticFaultsRaiseTheirErrors) {
    const struct {
        bool divisionByZero;
        std::string_view message;
    } cases[] = {{true, "Division by zero"}, {false, "Overflow"}};
    for (const auto& row : cases) {
        FakePlatform platform;
        Runtime r(platform);
        startRuntime(r);
        // Counted from here to leave out what start-up itself does to the arithmetic.
        const int resetsBefore = platform.arithmeticResets;
        int exitCode = -1;
        try {
            ServiceCall call(r.errors, codeAddress(0x0001'0002));
            platform.raiseArithmeticFault(row.divisionByZero);
        } catch (const ProcessEnded& ended) {
            exitCode = ended.exitCode;
        }
        EXPECT_EQ(exitCode, 0);
        EXPECT_EQ(platform.standardOutput,
                  "\r\n" + std::string(row.message) + " in module ROVAN    at address 0001:0002\r\n");
        // Once when the error drops the fault, once more in the ending.
        EXPECT_GE(platform.arithmeticResets - resetsBefore, 2);
    }
}

TEST_F(ErrorsTest, RunningOutOfStorageInTheFlowIsOutOfStringSpace) {
    // Taken before start() replaces it, for the comparison after the ending.
    const std::new_handler before = std::get_new_handler();
    Runtime& r = start();
    const std::new_handler handler = std::get_new_handler();
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(runToEnd([&](Runtime& rt) {
                  ServiceCall call(rt.errors, codeAddress(0x0000'0300));
                  // Called directly, as operator new would call it on a failed allocation, so no
                  // storage really has to run out. A new handler takes no arguments and must find
                  // the run by itself.
                  handler();
              }),
              0);
    EXPECT_EQ(fake.standardOutput, "\r\nOut of string space in module ROVAN    at address 0000:0300\r\n");
    EXPECT_EQ(r.errors.currentError, errorCode::outOfStringSpace);
    // The ending put the earlier handler back.
    EXPECT_EQ(std::get_new_handler(), before);
}

TEST_F(ErrorsTest, RunningOutOfStorageAgainInTheEndingOfError14EndsAtOnce) {
    Runtime& r = start();
    // As if the ending of an error 14 were under way.
    r.errors.currentError = errorCode::outOfStringSpace;
    const std::new_handler handler = std::get_new_handler();
    ASSERT_NE(handler, nullptr);
    // With error 14 already current, the handler skips the report, which might need storage again,
    // but still removes the signal handlers before the exit.
    EXPECT_EQ(runToEnd([&](Runtime&) { handler(); }), 0);
    EXPECT_EQ(fake.standardOutput, "");
    EXPECT_FALSE(fake.signalHandlersInstalled);
    EXPECT_EQ(fake.events.back(), "exit:0");
}

TEST_F(ErrorsTest, RunningOutOfStorageBeforeTheFlowIsOutOfMemory) {
    Runtime& r = start();
    // As if start-up itself had not finished.
    r.errors.flowStarted = false;
    const std::new_handler handler = std::get_new_handler();
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(runToEnd([&](Runtime&) { handler(); }), 0);
    // Before the flow has started there is no place in it to name, so the message carries neither
    // module nor address.
    EXPECT_EQ(fake.standardOutput, "\r\nOut of memory\r\n");
    EXPECT_FALSE(fake.signalHandlersInstalled);
}

// main puts the handler in place before the run-time state exists, which
// allocates; a shortage there has nothing to put back.
TEST_F(ErrorsTest, RunningOutOfStorageBeforeTheRunTimeStateExistsIsOutOfMemory) {
    guardStorage(fake);
    const std::new_handler handler = std::get_new_handler();
    ASSERT_NE(handler, nullptr);
    int exitCode = -1;
    try {
        handler();
    } catch (const ProcessEnded& ended) {
        exitCode = ended.exitCode;
    }
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(fake.standardOutput, "\r\nOut of memory\r\n");
    // The whole message is one write, and nothing but the exit follows: without a run, no signals
    // or break checking have to be restored.
    EXPECT_EQ(fake.events, (std::vector<std::string>{"stdout:\r\nOut of memory\r\n", "exit:0"}));

    // startRuntime takes the same handler over; its ending puts the earlier
    // one back.
    fake.standardOutputFault = platform::Fault::noSpace;
    start();
    EXPECT_EQ(std::get_new_handler(), handler);
    // Sends the handler down the start-up path again, this time with a Runtime to clean up.
    // Standard output now refuses the message, so it goes whole to standard error.
    runtime->errors.flowStarted = false;
    EXPECT_EQ(runToEnd([&](Runtime&) { handler(); }), 0);
    EXPECT_EQ(fake.standardError, "\r\nOut of memory\r\n") << "refused by standard output";
    EXPECT_NE(std::get_new_handler(), handler);
}

}  // namespace
}  // namespace rovan
