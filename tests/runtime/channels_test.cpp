#include "runtime/channels.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "runtime/console.h"
#include "runtime/errors.h"
#include "runtime/runtime.h"
#include "tests/fake/fakePlatform.h"
#include "tests/support/lockHolder.h"
#include "tests/support/reports.h"
#include "tests/support/scratchFolder.h"
#include "tests/support/screenText.h"
#include "tests/support/terminalEmulator.h"

namespace rovan {
namespace {

namespace fs = std::filesystem;
using platform::Fault;
using testing::FakePlatform;
using testing::FileOperation;
using testing::InjectedFault;
using testing::LockHolder;
using testing::ProcessEnded;
using testing::ScratchFolder;

constexpr int16_t inputNumber = 4;
constexpr int16_t outputNumber = 1;

// Holds the folder, the platform and the run, declared in that order because each is built on the
// one before: the run is destroyed first and the folder last.
class ChannelsTest : public ::testing::Test {
protected:
    ChannelsTest() { freshPlatform(); }

    // A new platform for the next case of a table, with no fault left over.
    void freshPlatform() {
        // The run was started on the old platform, so it has to go before that platform is
        // replaced. The scratch folder stays, with its files, which is why table cases remove or
        // rewrite what they need.
        runtime.reset();
        fake = std::make_unique<FakePlatform>();
        fake->workingFolder = folder.path().string();
    }

    // A body that simply came back from run leaves its program unended. If its handlers are still
    // installed the end is made here, and the ProcessEnded it throws is swallowed so that it does
    // not leave the fixture.
    void TearDown() override {
        if (!runtime || !runtime->errors.handlersInstalled) return;
        try {
            endProgram(*runtime);
        } catch (const ProcessEnded&) {
        }
    }

    // Replaces any earlier run but keeps the platform, so redirected output and call counts go on
    // adding up over several runs until freshPlatform is called.
    Runtime& start() {
        runtime.emplace(*fake);
        startRuntime(*runtime);
        return *runtime;
    }

    // Runs the body on a fresh run and gives the error that ended it, or
    // none when the body came back.
    ErrorCode run(const std::function<void(Runtime&)>& body) {
        Runtime& started = start();
        try {
            body(started);
        } catch (const ProcessEnded&) {
            // The Runtime lives in the fixture and not in the unwound body, so its error state can
            // still be read after the exception.
            return started.errors.currentError;
        }
        return errorCode::none;
    }

    // Runs the body and then the program's own end, so that every channel
    // is closed; gives the error of the last report, or none.
    ErrorCode runToEnd(const std::function<void(Runtime&)>& body) {
        // The channels are closed before the program ends, so an error met only at a close, such
        // as a refused last block, is returned like one raised by the body. If the body itself
        // raises, the two closing steps here are skipped and the run's own ending does the work.
        return run([&](Runtime& r) {
            body(r);
            closeAllChannels(r);
            endProgram(r);
        });
    }

    // The order matters to many tests: an input that cannot be opened must leave dirlst.o
    // untouched, a clash between the two is found at the output, and the input is the first to be
    // closed. The output passes -1, which stands for no record length given.
    static void openBoth(Runtime& r, const std::string& input = "dir.lst") {
        openChannel(r, "R", inputNumber, input, 96);
        openChannel(r, "O", outputNumber, "dirlst.o", -1);
    }

    // The selection lasts up to the last item of a line, so it is made again for each line. A
    // print without it goes to the screen.
    static void printLine(Runtime& r, std::string_view text) {
        selectPrintChannel(r, outputNumber);
        printLastItem(r, text);
    }

    // What the reports went to: redirected output, or the screen.
    std::string reported() const {
        // After a runtime.reset() there is no screen to read, and only the redirected output
        // counts.
        return fake->standardOutput + (runtime ? testing::screenText(runtime->console.screen) : std::string());
    }

    // Counts the message together with the words that follow it in a report, so the same message
    // text elsewhere in the output is not taken for a report.
    size_t reportsOf(ErrorCode code) const {
        const std::string line = std::string(errorMessage(code)) + " in module ";
        const std::string output = reported();
        size_t count = 0;
        for (size_t at = output.find(line); at != std::string::npos; at = output.find(line, at + 1)) ++count;
        return count;
    }

    // Every address that a report names, in order.
    std::vector<std::string> reportedAddresses() const {
        std::vector<std::string> addresses;
        const std::string marker = " at address ";
        const std::string output = reported();
        // Takes the nine characters behind each marker. The addresses are only compared with one
        // another, so their form does not matter here.
        for (size_t at = output.find(marker); at != std::string::npos; at = output.find(marker, at + 1))
            addresses.push_back(output.substr(at + marker.size(), 9));
        return addresses;
    }

    ScratchFolder folder;
    std::unique_ptr<FakePlatform> fake;
    std::optional<Runtime> runtime;
};

// Both spellings are checked because a name may be looked up in another case; neither may appear
// on disk. The old output survives since the input is opened first and its failure ends the run.
TEST_F(ChannelsTest, AMissingInputIsNotFoundAndNothingIsCreated) {
    folder.write("dirlst.o", "edited by hand");
    EXPECT_EQ(runToEnd([&](Runtime& r) { openBoth(r, "new.lst"); }), errorCode::fileNotFound);
    EXPECT_FALSE(folder.exists("new.lst"));
    EXPECT_FALSE(folder.exists("NEW.LST"));
    EXPECT_EQ(folder.read("dirlst.o"), "edited by hand");
}

// The file exists and is empty although nothing was printed to it, and empty standard output shows
// that no report was made.
TEST_F(ChannelsTest, AMissingOutputIsCreated) {
    folder.write("dir.lst", "");
    EXPECT_EQ(runToEnd([&](Runtime& r) { openBoth(r, "dir.lst"); }), errorCode::none);
    EXPECT_TRUE(folder.exists("dirlst.o"));
    EXPECT_EQ(folder.read("dirlst.o"), "");
    EXPECT_EQ(fake->standardOutput, "");
}

// Where the host's create opens the new file for writing, the program keeps
// that handle: the file is opened no second time, and the kept handle is
// checked and locked as an opened one, a refused lock closing it again.
TEST_F(ChannelsTest, AMissingOutputIsOpenedOnceWhereTheCreateOpensIt) {
    for (const bool createOpens : {false, true}) {
        const std::string which = createOpens ? "the create opens" : "the create only makes the file";
        freshPlatform();
        fake->createOpens = createOpens;
        folder.write("dir.lst", std::string(96, 'r'));
        fs::remove(folder / "dirlst.o");
        EXPECT_EQ(runToEnd([&](Runtime& r) {
                      openBoth(r);
                      printLine(r, "line");
                  }),
                  errorCode::none)
            << which;
        EXPECT_EQ(folder.read("dirlst.o"), "line\r\n") << which;
        const std::vector<std::string>& paths = fake->openedPaths;
        ASSERT_EQ(paths.size(), createOpens ? 3u : 4u) << which;
        EXPECT_NE(paths[1].find("dirlst.o"), std::string::npos) << which;  // the open that finds none
        EXPECT_NE(paths[2].find("dirlst.o"), std::string::npos) << which;  // the create
        EXPECT_EQ(fake->handlesOpenAtExit, std::set<int>{}) << which;

        // Another program's lock on the new file: a sharing conflict, and
        // no handle left open.
        freshPlatform();
        fake->createOpens = createOpens;
        fs::remove(folder / "dirlst.o");
        fake->injectFault({FileOperation::holdLock, 2, Fault::lockConflict, -1, ""});
        EXPECT_EQ(run([](Runtime& r) { openBoth(r); }), errorCode::permissionDenied) << which;
        EXPECT_EQ(runtime->output.openingHandle, -1) << which;
        runtime.reset();
        EXPECT_EQ(fake->handlesOpenAtExit, std::set<int>{}) << which;
    }
}

TEST_F(ChannelsTest, AFileThatShrinksDuringTheDumpReadsAsOneReadPerRecordWould) {
    std::string bytes;
    for (int n = 0; n < 2000; ++n) bytes += std::string(96, static_cast<char>('A' + n % 26));
    folder.write("dir.lst", bytes);
    std::vector<std::string> records;
    EXPECT_EQ(runToEnd([&](Runtime& r) {
                  openBoth(r);
                  // The length is asked while the file still has all 192,000 bytes, so the channel
                  // has seen the old size before the cut to 144,010 bytes.
                  ASSERT_EQ(channelLength(r, inputNumber), 2000 * 96);
                  // Cut to 1,500 records and ten bytes before anything is read.
                  fs::resize_file(folder / "dir.lst", 1500 * 96 + 10);
                  std::array<uint8_t, 96> area{};
                  for (int32_t n = 1; n <= 2000; ++n) {
                      // Filled with a byte that occurs nowhere in the file, so that zeros found
                      // afterwards must have been put there by the read and are not left from an
                      // earlier record.
                      area.fill(0xFF);
                      readRecord(r, inputNumber, n, area);
                      records.emplace_back(area.begin(), area.end());
                  }
              }),
              errorCode::none);
    ASSERT_EQ(records.size(), 2000u);
    EXPECT_EQ(records[0], bytes.substr(0, 96));
    EXPECT_EQ(records[1499], bytes.substr(1499 * 96, 96));
    // Record 1501 begins at byte 144,000, where ten bytes remain; the other 86 are filled with
    // zeros. Later records lie wholly past the end and read as zeros without an error.
    EXPECT_EQ(records[1500], bytes.substr(1500 * 96, 10) + std::string(86, '\0'));
    EXPECT_EQ(records[1501], std::string(96, '\0'));
    EXPECT_EQ(records[1999], std::string(96, '\0'));
}

// Three records must cost exactly three reads of the host. Reading ahead on a device would take
// bytes that the program has not asked for.
TEST_F(ChannelsTest, ADeviceIsReadOneRecordARead) {
    std::array<uint8_t, 96> area{};
    EXPECT_EQ(runToEnd([&](Runtime& r) {
                  openChannel(r, "R", inputNumber, "/dev/zero", 96);
                  for (int32_t n = 1; n <= 3; ++n) readRecord(r, inputNumber, n, area);
              }),
              errorCode::none);
    EXPECT_EQ(fake->readCalls, 3);
}

// Rows with two wrong arguments fix the order of the checks: the mode, then the form of the name,
// the number, the record length, and last whether the device exists. So "a.b.c" with number 0 is a
// bad name, while "LPT1:" with number 0 is a bad number. Only the first letter of the mode counts,
// in either case, and a length of -1 is accepted as not given while -2 is refused.
TEST_F(ChannelsTest, ChecksItsArgumentsInOrder) {
    folder.write("dir.lst", "");
    const struct {
        std::string mode;
        int16_t number;
        std::string name;
        int16_t recordLength;
        ErrorCode error;
    } cases[] = {
        {"", 4, "dir.lst", 96, errorCode::badFileMode},
        {"X", 4, "dir.lst", 96, errorCode::badFileMode},
        {"X", 4, "", 96, errorCode::badFileMode},
        {"R", 4, "", 96, errorCode::badFileNameOrNumber},
        {"R", 0, "dir.lst", 96, errorCode::badFileNameOrNumber},
        {"R", 256, "dir.lst", 96, errorCode::badFileNameOrNumber},
        {"R", 4, "dir.lst", 0, errorCode::illegalFunctionCall},
        {"R", 4, "dir.lst", -2, errorCode::illegalFunctionCall},
        {"R", 4, "lpt1:", 96, errorCode::deviceUnavailable},
        {"R", 0, "LPT1:", 96, errorCode::badFileNameOrNumber},
        {"R", 4, "Cons:x", 0, errorCode::illegalFunctionCall},
        {"R", 4, "*.lst", 96, errorCode::badFileName},
        {"R", 0, "a.b.c", 96, errorCode::badFileName},
        {"R", 4, "e:dir.lst", 96, errorCode::deviceUnavailable},
        {"r", 4, "dir.lst", 96, errorCode::none},
        {"random", 4, "dir.lst", -1, errorCode::none},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(runToEnd([&](Runtime& r) { openChannel(r, entry.mode, entry.number, entry.name, entry.recordLength); }),
                  entry.error)
            << entry.mode << " " << entry.number << " " << entry.name << " " << entry.recordLength;
    }
    // Number 4 is already taken, and this must be found before the host is asked to create
    // "other".
    EXPECT_EQ(run([](Runtime& r) {
                  openChannel(r, "R", 4, "dir.lst", 96);
                  openChannel(r, "O", 4, "other", -1);
              }),
              errorCode::fileAlreadyOpen);
    EXPECT_FALSE(folder.exists("other"));
}

TEST_F(ChannelsTest, ReportsAMissingFolderWithoutCreatingAnything) {
    folder.write("plain", "not a folder");
    // The three names are a folder that does not exist, a plain file used as a folder, and a
    // missing folder with no file name after it.
    const std::string names[] = {"nothere\\dir.lst", "plain\\dir.lst", "nothere\\"};
    for (const std::string& name : names) {
        EXPECT_EQ(run([&](Runtime& r) { openBoth(r, name); }), errorCode::pathNotFound) << name;
        EXPECT_FALSE(folder.exists("nothere")) << name;
        EXPECT_FALSE(folder.exists("dirlst.o")) << name;
        EXPECT_EQ(folder.read("plain"), "not a folder");
    }
    // One platform served all three runs, so its output holds one report from each.
    EXPECT_EQ(reportsOf(errorCode::pathNotFound), 3u);
}

// A folder given as the input stops the run before the output is created; given as the output it
// gets the same error.
TEST_F(ChannelsTest, RefusesAFolderLikeAFileWithoutAccess) {
    fs::create_directory(folder / "sub");
    EXPECT_EQ(run([](Runtime& r) { openBoth(r, "sub"); }), errorCode::pathFileAccessError);
    EXPECT_FALSE(folder.exists("dirlst.o"));

    folder.write("dir.lst", "");
    fs::create_directory(folder / "dirlst.o");
    EXPECT_EQ(run([](Runtime& r) { openBoth(r); }), errorCode::pathFileAccessError);
}

// The two files are the same if the host says so, whatever the names: another case, a full path, a
// way through the parent folder, a symbolic link and a hard link are all caught. The output must
// be compared before it is cut, or the input's content would be lost; hence the check that the
// text is unchanged.
TEST_F(ChannelsTest, RefusesToOpenTheInputAsTheOutput) {
    const std::string original = "keep this content\r\n";
    folder.write("dirlst.o", original);
    fs::create_symlink("dirlst.o", folder / "link.lst");
    fs::create_hard_link(folder / "dirlst.o", folder / "hard.lst");
    const std::string names[] = {
        "dirlst.o",
        "DIRLST.O",
        (folder.path() / "dirlst.o").string(),
        "..\\" + folder.path().filename().string() + "\\dirlst.o",
        "link.lst",
        "hard.lst",
    };
    for (const std::string& name : names) {
        folder.write("dirlst.o", original);
        EXPECT_EQ(run([&](Runtime& r) { openBoth(r, name); }), errorCode::fileAlreadyOpen) << name;
        EXPECT_EQ(folder.read("dirlst.o"), original) << name;
    }
}

// The old 2,000 bytes must not show behind a shorter new output. The second half prints nothing at
// all, and the file still ends up empty.
TEST_F(ChannelsTest, CutsALongerOldOutputAtTheFirstWrite) {
    folder.write("dir.lst", "");
    folder.write("dirlst.o", std::string(2000, 'x'));
    EXPECT_EQ(runToEnd([](Runtime& r) {
                  openBoth(r);
                  printLine(r, "1~a~b~c");
              }),
              errorCode::none);
    EXPECT_EQ(folder.read("dirlst.o"), "1~a~b~c\r\n");

    folder.write("dirlst.o", std::string(2000, 'x'));
    EXPECT_EQ(runToEnd([](Runtime& r) { openBoth(r); }), errorCode::none);
    EXPECT_EQ(folder.read("dirlst.o"), "");
}

TEST_F(ChannelsTest, WritesBlocksManyAtOnce) {
    // The blocks wait for the large write of 64 KiB, which the byte after it
    // makes due, with standard output redirected and on the console alike:
    // there the screen waits with them (see the screen's own failure tests).
    for (const bool onConsole : {false, true}) {
        freshPlatform();
        fake->outputIsConsole = onConsole;
        folder.write("dir.lst", "");
        fs::remove(folder / "dirlst.o");
        std::vector<uintmax_t> sizes;
        const std::string first(510, 'a');
        const std::string rest(65536 - 512 - 1 - 2, 'c');
        EXPECT_EQ(runToEnd([&](Runtime& r) {
                      openBoth(r);
                      printLine(r, first);  // 510 bytes and the line end fill a block exactly
                      sizes.push_back(fs::file_size(folder / "dirlst.o"));
                      selectPrintChannel(r, outputNumber);
                      printItem(r, "b");  // the first block falls due
                      sizes.push_back(fs::file_size(folder / "dirlst.o"));
                      printLastItem(r, rest);  // 64 KiB in all
                      sizes.push_back(fs::file_size(folder / "dirlst.o"));
                      printLine(r, "d");
                      sizes.push_back(fs::file_size(folder / "dirlst.o"));
                  }),
                  errorCode::none);
        EXPECT_EQ(sizes, (std::vector<uintmax_t>{0, 0, 0, 65536})) << onConsole;
        // No line is ever broken, however long, and nothing is added at the end.
        EXPECT_EQ(folder.read("dirlst.o"), first + "\r\nb" + rest + "\r\nd\r\n") << onConsole;
    }
}

TEST_F(ChannelsTest, PrintsEveryByteUntranslated) {
    folder.write("dir.lst", "");
    // The length is given because the text starts with a zero byte, which would otherwise end it.
    // The end-of-file byte 0x1A and the line end in the middle must reach the file as they are.
    const std::string bytes("\0\x1a\t\r\n\xff ~", 8);
    EXPECT_EQ(runToEnd([&](Runtime& r) {
                  openBoth(r);
                  printLine(r, bytes);
              }),
              errorCode::none);
    EXPECT_EQ(folder.read("dirlst.o"), bytes + "\r\n");
}

// Thirteen lines of 100 bytes make 1,300: two whole blocks and 276 bytes for the close. Write 2
// failing leaves 512 bytes; the same write cut short after 100 leaves 612; write 3 failing leaves
// 1,024. The fault counts blocks, even where several go out together.
TEST_F(ChannelsTest, AFullDiskKeepsTheWholeBlocksAndReportsOnce) {
    const struct {
        InjectedFault fault;
        size_t kept;
    } cases[] = {
        {{FileOperation::write, 2, Fault::noSpace, -1, ""}, 512},
        {{FileOperation::write, 2, Fault::none, 100, ""}, 612},
        {{FileOperation::write, 3, Fault::noSpace, -1, ""}, 1024},  // the last, partial block at the close
    };
    for (const auto& entry : cases) {
        freshPlatform();
        fake->injectFault(entry.fault);
        folder.write("dir.lst", "");
        fs::remove(folder / "dirlst.o");
        EXPECT_EQ(runToEnd([](Runtime& r) {
                      openBoth(r);
                      for (int line = 0; line < 13; ++line) printLine(r, std::string(98, static_cast<char>('a' + line)));
                  }),
                  errorCode::diskFull);
        EXPECT_EQ(fs::file_size(folder / "dirlst.o"), entry.kept);
        EXPECT_EQ(reportsOf(errorCode::diskFull), 1u);
    }
}

// Record number 0 raises the first error, and closing the output during the ending raises the
// second. The run then gives the later error, both reports name the address of the read, and a key
// is awaited once, not once per report.
TEST_F(ChannelsTest, AFailingCloseInTheEndingReportsAtTheSameAddress) {
    folder.write("dir.lst", std::string(96, 'r'));
    folder.write("dirlst.o", "old");
    fake->outputIsConsole = true;
    fake->inputIsConsole = true;
    // Closes in the order of opening: the input first, then the output.
    fake->injectFault({FileOperation::close, 2, Fault::ioError, -1, ""});
    std::array<uint8_t, 96> record{};
    EXPECT_EQ(run([&](Runtime& r) {
                  openBoth(r);
                  printLine(r, "1~line");
                  readRecord(r, inputNumber, 0, record);
              }),
              errorCode::deviceIoError);
    EXPECT_EQ(reportsOf(errorCode::badRecordNumber), 1u);
    EXPECT_EQ(reportsOf(errorCode::deviceIoError), 1u);
    const std::vector<std::string> addresses = reportedAddresses();
    ASSERT_EQ(addresses.size(), 2u);
    EXPECT_EQ(addresses[0], addresses[1]);
    EXPECT_EQ(fake->keysAwaited, 1);
    // The line was still in the channel's buffer when the read failed; the ending writes it before
    // the close that fails.
    EXPECT_EQ(folder.read("dirlst.o"), "1~line\r\n");
}

// A raise at a step of the open after the host has opened the file: the
// ending closes the handle that the open held, before the process ends, as
// it must where the end of the process unwinds nothing.
TEST_F(ChannelsTest, ARaiseWhileTheOpenHoldsAHandleLeavesNoHandleOpen) {
    const struct {
        const char* name;
        std::function<void(Runtime&)> body;
        std::optional<InjectedFault> fault;
        ErrorCode error;
    } cases[] = {
        {"the host cannot say what it opened", [](Runtime& r) { openBoth(r); },
         InjectedFault{FileOperation::inspect, 1, Fault::ioError, -1, ""}, errorCode::deviceIoError},
        {"a file to append to that cannot be wound to its end",
         [](Runtime& r) { openChannel(r, "A", outputNumber, "dir.lst", -1); },
         InjectedFault{FileOperation::seek, 1, Fault::ioError, -1, ""}, errorCode::deviceIoError},
        {"the input given again as the output",
         [](Runtime& r) {
             openChannel(r, "R", inputNumber, "dir.lst", 96);
             openChannel(r, "O", outputNumber, "dir.lst", -1);
         },
         std::nullopt, errorCode::fileAlreadyOpen},
    };
    for (const auto& row : cases) {
        freshPlatform();
        folder.write("dir.lst", std::string(96, 'r'));
        if (row.fault) fake->injectFault(*row.fault);
        EXPECT_EQ(run(row.body), row.error) << row.name;
        EXPECT_EQ(fake->handlesOpenAtExit, std::set<int>{}) << row.name;
        EXPECT_EQ(runtime->output.openingHandle, -1) << row.name;
    }
}

TEST_F(ChannelsTest, MapsDeviceAndMediumFaults) {
    // The same fault can give different errors by where it happens: too many open files is an
    // access error for the input but "too many files" for the output. A path in the fault limits
    // it to calls on that file, and the number before the fault says which call is to fail.
    const struct {
        InjectedFault fault;
        ErrorCode error;
    } cases[] = {
        {{FileOperation::open, 1, Fault::ioError, -1, "dir.lst"}, errorCode::deviceIoError},
        {{FileOperation::open, 1, Fault::noMedium, -1, "dir.lst"}, errorCode::diskNotReady},
        {{FileOperation::open, 1, Fault::mediumType, -1, "dir.lst"}, errorCode::diskMediaError},
        {{FileOperation::open, 1, Fault::noDevice, -1, "dir.lst"}, errorCode::deviceUnavailable},
        {{FileOperation::open, 1, Fault::tooManyOpen, -1, "dir.lst"}, errorCode::pathFileAccessError},
        {{FileOperation::open, 1, Fault::tooManyOpen, -1, "dirlst.o"}, errorCode::tooManyFiles},
        {{FileOperation::open, 1, Fault::other, -1, "dirlst.o"}, errorCode::tooManyFiles},
        {{FileOperation::open, 1, Fault::nameTooLong, -1, "dirlst.o"}, errorCode::badFileName},
        {{FileOperation::open, 1, Fault::readOnlyFs, -1, "dirlst.o"}, errorCode::permissionDenied},
        {{FileOperation::open, 1, Fault::accessDenied, -1, "dirlst.o"}, errorCode::pathFileAccessError},
        {{FileOperation::create, 1, Fault::accessDenied, -1, "dirlst.o"}, errorCode::pathFileAccessError},
        {{FileOperation::create, 1, Fault::noSpace, -1, "dirlst.o"}, errorCode::tooManyFiles},
        {{FileOperation::create, 1, Fault::readOnlyFs, -1, "dirlst.o"}, errorCode::permissionDenied},
        {{FileOperation::readAt, 1, Fault::ioError, -1, "", 0}, errorCode::deviceIoError},
        {{FileOperation::readAt, 1, Fault::noMedium, -1, "", 0}, errorCode::diskNotReady},
        {{FileOperation::readAt, 1, Fault::accessDenied, -1, "", 0}, errorCode::pathFileAccessError},
        {{FileOperation::seek, 2, Fault::ioError, -1, ""}, errorCode::deviceIoError},
        {{FileOperation::seek, 2, Fault::badSeek, -1, ""}, errorCode::badRecordNumber},
        {{FileOperation::truncate, 1, Fault::ioError, -1, ""}, errorCode::deviceIoError},
        {{FileOperation::write, 1, Fault::mediumType, -1, ""}, errorCode::diskMediaError},
        {{FileOperation::write, 1, Fault::lockConflict, -1, ""}, errorCode::permissionDenied},
        {{FileOperation::write, 1, Fault::accessDenied, -1, ""}, errorCode::pathFileAccessError},
        {{FileOperation::close, 1, Fault::noMedium, -1, ""}, errorCode::diskNotReady},
    };
    for (const auto& entry : cases) {
        freshPlatform();
        fake->injectFault(entry.fault);
        folder.write("dir.lst", std::string(100, 'r'));
        // With no old output the open has to create it, which the rows with a create fault depend
        // on.
        fs::remove(folder / "dirlst.o");
        std::array<uint8_t, 96> record{};
        // The body goes through open, length, read, print and close, so that a fault in any row's
        // operation is met at some point.
        EXPECT_EQ(runToEnd([&](Runtime& r) {
                      openBoth(r);
                      channelLength(r, inputNumber);
                      readRecord(r, inputNumber, 1, record);
                      printLine(r, "1~a");
                  }),
                  entry.error)
            << static_cast<int>(entry.fault.operation) << " " << static_cast<int>(entry.fault.fault) << " "
            << entry.fault.pathContains;
        // Each fault is reported once: the channel that met it at its close
        // is not tried again.
        EXPECT_EQ(reportsOf(entry.error), 1u) << static_cast<int>(entry.fault.operation);
    }
}

TEST_F(ChannelsTest, AWriteRefusedWhilePrintingIsTriedAgainAtTheClose) {
    // The block waits for the close, on the console too, and fails as at the
    // print that made it due: the same report, at the same address.
    std::vector<std::string> addresses;
    for (const bool onConsole : {true, false}) {
        freshPlatform();
        fake->outputIsConsole = onConsole;
        folder.write("dir.lst", "");
        fs::remove(folder / "dirlst.o");
        fake->injectFault({FileOperation::write, 1, Fault::ioError, -1, ""});
        int linesPrinted = 0;
        EXPECT_EQ(runToEnd([&](Runtime& r) {
                      openBoth(r);
                      for (; linesPrinted < 6; ++linesPrinted) printLine(r, std::string(98, 'a'));
                  }),
                  errorCode::deviceIoError);
        EXPECT_EQ(linesPrinted, 6);
        // The ending wrote the block that the channel still held.
        EXPECT_EQ(fs::file_size(folder / "dirlst.o"), 512u);
        EXPECT_EQ(reportsOf(errorCode::deviceIoError), 1u);
        const std::vector<std::string> reported = reportedAddresses();
        ASSERT_EQ(reported.size(), 1u);
        addresses.push_back(reported[0]);
    }
    EXPECT_EQ(addresses[0], addresses[1]);
}

// A failing block anywhere in the large writes: at the first block of one,
// in its middle, at its last block (whose write the byte after the large
// write makes due at once), cut short inside a block, and the last block,
// which only the close writes. Whether standard output waits for the large
// write or the screen has every block written when it falls due, the
// outcome is the one of a write per block: the same bytes in dirlst.o, the
// same report at the same address, and on redirected output the lines
// printed up to the moment that block's write fell due, and no further.
TEST_F(ChannelsTest, AFailingBlockInALargeWriteFailsAsItsOwnWriteWould) {
    constexpr int lineCount = 2000;
    const auto fileLine = [](int line) {
        std::string text = std::to_string(line) + "~";
        return text + std::string(98 - text.size(), static_cast<char>('a' + line % 26));
    };
    const auto screenLine = [](int line) { return "screen line " + std::to_string(line) + std::string(50, '.'); };
    std::string file;
    std::vector<size_t> lineEnds;  // where each file line ends in dirlst.o
    for (int line = 1; line <= lineCount; ++line) {
        file += fileLine(line) + "\r\n";
        lineEnds.push_back(file.size());
    }
    const struct {
        const char* what;
        InjectedFault fault;
        ErrorCode error;
    } cases[] = {
        {"the first block of the second large write", {FileOperation::write, 129, Fault::ioError, -1, ""},
         errorCode::deviceIoError},
        {"a block in the middle of a large write", {FileOperation::write, 200, Fault::ioError, -1, ""},
         errorCode::deviceIoError},
        {"the last block of a large write", {FileOperation::write, 256, Fault::ioError, -1, ""},
         errorCode::deviceIoError},
        {"the disk full at the first block", {FileOperation::write, 129, Fault::noSpace, -1, ""},
         errorCode::diskFull},
        {"cut short inside a block", {FileOperation::write, 300, Fault::none, 100, ""}, errorCode::diskFull},
        {"cut short to nothing after whole blocks", {FileOperation::write, 300, Fault::none, 0, ""},
         errorCode::diskFull},
        {"the last block, at the close", {FileOperation::write, 391, Fault::ioError, -1, ""},
         errorCode::deviceIoError},
    };
    for (const auto& entry : cases) {
        const int block = entry.fault.onCall;
        const bool refused = entry.fault.shortCount < 0 && entry.fault.fault != Fault::noSpace;
        // The block's write falls due with the byte after it: the file line
        // that holds that byte is the last one printed, or the close.
        const size_t dueAt = static_cast<size_t>(block) * 512;
        int lastLine = lineCount;
        for (int line = 1; line <= lineCount; ++line)
            if (lineEnds[static_cast<size_t>(line - 1)] > dueAt) {
                lastLine = line;
                break;
            }
        const bool atClose = dueAt >= file.size();
        // A block refused while printing is written by the ending; one
        // refused at the close, or cut short, loses what the host did not
        // take.
        const size_t kept = refused && !atClose ? dueAt
                                                : (block - 1) * size_t{512} +
                                                      static_cast<size_t>(std::max<int64_t>(entry.fault.shortCount, 0));
        std::vector<std::string> addresses;
        for (const bool onConsole : {true, false}) {
            freshPlatform();
            fake->outputIsConsole = onConsole;
            fake->injectFault(entry.fault);
            folder.write("dir.lst", "");
            fs::remove(folder / "dirlst.o");
            int printed = 0;
            EXPECT_EQ(runToEnd([&](Runtime& r) {
                          openBoth(r);
                          for (int line = 1; line <= lineCount; ++line) {
                              printLastItem(r, screenLine(line));
                              printLine(r, fileLine(line));
                              printed = line;
                          }
                      }),
                      entry.error)
                << entry.what << (onConsole ? ", console" : ", redirected");
            // Held, the failure is found at a later write or at the close.
            EXPECT_GE(printed, lastLine - 1) << entry.what;
            const std::string written = folder.read("dirlst.o");
            EXPECT_EQ(written.size(), kept) << entry.what << " " << onConsole;
            EXPECT_TRUE(written == file.substr(0, kept)) << entry.what << " " << onConsole;
            EXPECT_EQ(reportsOf(entry.error), 1u) << entry.what << " " << onConsole;
            const std::vector<std::string> reported = reportedAddresses();
            ASSERT_EQ(reported.size(), 1u) << entry.what;
            addresses.push_back(reported[0]);
            if (onConsole) {
                // The screen went back to the line printed when the block
                // fell due: then the report, and no line printed after it.
                const std::string screen = testing::screenText(runtime->console.screen);
                const std::string last = screenLine(lastLine - 1) + "\n" + screenLine(lastLine) + "\n\n";
                const size_t at = screen.find(last);
                ASSERT_NE(at, std::string::npos) << entry.what << ":\n" << screen;
                EXPECT_EQ(screen.substr(at + last.size()).find(errorMessage(entry.error)), 0u)
                    << entry.what << ":\n" << screen;
                continue;
            }
            std::string shown;
            for (int line = 1; line <= lastLine; ++line) shown += screenLine(line) + "\r\n";
            ASSERT_EQ(fake->standardOutput.substr(0, shown.size()), shown) << entry.what;
            EXPECT_TRUE(testing::isOnlyTheReport(fake->standardOutput.substr(shown.size()),
                                                 errorMessage(entry.error)))
                << entry.what << ": " << fake->standardOutput.substr(shown.size(), 200);
        }
        EXPECT_EQ(addresses[0], addresses[1]) << entry.what;
    }
}

// The screen on a terminal and on a teletype while dirlst.o fails: the
// blocks wait for large writes, and the screen with them. No frame shows a
// line printed after the one whose file line made the failing block due,
// the model ends on that line and the report, and dirlst.o and the report
// are those of a write per block, as with standard output redirected.
TEST_F(ChannelsTest, TheScreenNeverShowsALinePrintedAfterTheFailingBlockFellDue) {
    constexpr int lineCount = 2000;
    const auto fileLine = [](int line) {
        std::string text = std::to_string(line) + "~";
        return text + std::string(98 - text.size(), 'f');
    };
    const auto screenLine = [](int line) { return "screen line " + std::to_string(line); };
    // The number of the screen line that a row shows, 0 for any other row.
    const auto lineShown = [](const std::string& row) {
        return row.starts_with("screen line ") ? std::atoi(row.c_str() + 12) : 0;
    };
    const struct {
        const char* what;
        InjectedFault fault;
        ErrorCode error;
        int lastLine;  // the line printed when the block fell due
        size_t kept;   // what a write per block leaves in dirlst.o
    } cases[] = {
        // Block 200 falls due with byte 102,400, in line 1025; the ending
        // writes it again.
        {"EIO at a middle block", {FileOperation::write, 200, Fault::ioError, -1, ""}, errorCode::deviceIoError,
         1025, 200 * 512},
        {"the disk full at the first block", {FileOperation::write, 1, Fault::noSpace, -1, ""}, errorCode::diskFull,
         6, 0},
        // 200,000 bytes: the last block is the 391st, which the close writes.
        {"the disk full at the last block", {FileOperation::write, 391, Fault::noSpace, -1, ""},
         errorCode::diskFull, lineCount, 390 * 512},
        {"a write cut short", {FileOperation::write, 300, Fault::none, 100, ""}, errorCode::diskFull, 1537,
         299 * 512 + 100},
    };
    for (const auto& entry : cases) {
        std::vector<std::string> addresses;
        for (const int kind : {0, 1, 2}) {  // redirected, a terminal, a teletype
            const std::string what = std::string(entry.what) + (kind == 0 ? ", redirected" : kind == 1 ? ", terminal" : ", teletype");
            freshPlatform();
            fake->outputIsConsole = kind != 0;
            fake->terminal.present = true;
            fake->terminal.teletype = kind == 2;
            fake->injectFault(entry.fault);
            folder.write("dir.lst", "");
            fs::remove(folder / "dirlst.o");
            testing::TerminalEmulator terminal(25, 80);
            size_t fed = 0;
            int frames = 0;
            int mostShown = 0;
            fake->afterFrame = [&] {
                terminal.feed(std::string_view(fake->screenBytes).substr(fed));
                fed = fake->screenBytes.size();
                ++frames;
                for (const std::string& row : terminal.history) mostShown = std::max(mostShown, lineShown(row));
                for (int row = 1; row <= 25; ++row) mostShown = std::max(mostShown, lineShown(terminal.row(row)));
            };
            EXPECT_EQ(runToEnd([&](Runtime& r) {
                          openBoth(r);
                          for (int line = 1; line <= lineCount; ++line) {
                              printLastItem(r, screenLine(line));
                              printLine(r, fileLine(line));
                          }
                      }),
                      entry.error)
                << what;
            const std::string written = folder.read("dirlst.o");
            EXPECT_EQ(written.size(), entry.kept) << what;
            EXPECT_EQ(reportsOf(entry.error), 1u) << what;
            const std::vector<std::string> reported = reportedAddresses();
            ASSERT_EQ(reported.size(), 1u) << what;
            addresses.push_back(reported[0]);
            if (kind == 0) {
                const size_t report = fake->standardOutput.find(errorMessage(entry.error));
                ASSERT_NE(report, std::string::npos) << what;
                EXPECT_TRUE(fake->standardOutput.substr(0, report).ends_with(screenLine(entry.lastLine) + "\r\n\r\n"))
                    << what;
                continue;
            }
            EXPECT_EQ(terminal.problems, std::vector<std::string>{}) << what;
            EXPECT_GT(frames, 2) << what << ": frames while the lines flowed";
            EXPECT_EQ(mostShown, entry.lastLine) << what;
            const std::string screen = testing::screenText(runtime->console.screen);
            const std::string last = screenLine(entry.lastLine - 1) + "\n" + screenLine(entry.lastLine) + "\n\n";
            const size_t at = screen.find(last);
            ASSERT_NE(at, std::string::npos) << what << ":\n" << screen;
            EXPECT_EQ(screen.substr(at + last.size()).find(errorMessage(entry.error)), 0u) << what << ":\n" << screen;
        }
        EXPECT_EQ(addresses[0], addresses[1]) << entry.what;
        EXPECT_EQ(addresses[0], addresses[2]) << entry.what;
    }
}

// Two files printed to in turn, and a block of either failing: the blocks
// go out in the order they fell due, so whether each is written as it
// falls due (the screen is standard output) or the queue waits for large
// writes, both files end the same, and the report names the same call.
TEST_F(ChannelsTest, BlocksOfTwoFilesFailInTheOrderTheyFellDue) {
    constexpr int16_t secondNumber = 2;
    const auto lineOf = [](int line, char file) {
        std::string text = std::to_string(line) + file;
        return text + std::string(98 - text.size(), file);
    };
    for (const int failing : {3, 130, 200, 257}) {
        std::vector<std::string> outcomes;
        for (const bool onConsole : {true, false}) {
            freshPlatform();
            fake->outputIsConsole = onConsole;
            fake->injectFault({FileOperation::write, failing, Fault::ioError, -1, ""});
            folder.write("dir.lst", "");
            fs::remove(folder / "dirlst.o");
            fs::remove(folder / "second.o");
            EXPECT_EQ(runToEnd([&](Runtime& r) {
                          openBoth(r);
                          openChannel(r, "O", secondNumber, "second.o", -1);
                          for (int line = 1; line <= 1500; ++line) {
                              // The second file takes two lines for each of the first's.
                              printLine(r, lineOf(line, 'a'));
                              for (int twice = 0; twice < 2; ++twice) {
                                  selectPrintChannel(r, secondNumber);
                                  printLastItem(r, lineOf(line, 'b'));
                              }
                          }
                      }),
                      errorCode::deviceIoError)
                << failing << (onConsole ? ", console" : ", redirected");
            const std::vector<std::string> addresses = reportedAddresses();
            ASSERT_FALSE(addresses.empty()) << failing;
            outcomes.push_back(folder.read("dirlst.o") + "|" + folder.read("second.o") + "|" + addresses[0] + "|" +
                               std::to_string(addresses.size()));
        }
        EXPECT_TRUE(outcomes[0] == outcomes[1]) << "block " << failing;
    }
}

TEST_F(ChannelsTest, AHostThatRefusesALargeWriteWholeFillsTheDiskBlockByBlock) {
    // Windows refuses a write that does not all fit, where the writes of its
    // first blocks would have gone in: the disk still fills to the last
    // block that fits, and the one after it fails as its own write would.
    constexpr size_t room = 100000;
    const std::string line(98, 'x');
    for (const bool onConsole : {true, false}) {
        freshPlatform();
        fake->outputIsConsole = onConsole;
        fake->fileRoom = room;
        folder.write("dir.lst", "");
        fs::remove(folder / "dirlst.o");
        EXPECT_EQ(runToEnd([&](Runtime& r) {
                      openBoth(r);
                      for (int count = 0; count < 2000; ++count) printLine(r, line);
                  }),
                  errorCode::diskFull);
        EXPECT_EQ(fs::file_size(folder / "dirlst.o"), room / 512 * 512) << onConsole;
        EXPECT_EQ(reportsOf(errorCode::diskFull), 1u) << onConsole;
    }
}

TEST_F(ChannelsTest, TakesOtherProgramsLocksAsSharingConflicts) {
    folder.write("dir.lst", std::string(96, 'r'));
    folder.write("dirlst.o", "old");
    std::array<uint8_t, 96> record{};
    {
        // The lock lasts to the end of this block, so the next case starts without it.
        const LockHolder lock(folder.path(), "dir.lst", true);
        ASSERT_TRUE(lock.held());
        EXPECT_EQ(run([](Runtime& r) { openBoth(r); }), errorCode::permissionDenied);
    }
    runtime.reset();
    {
        // A shared lock lets the input be opened for reading only.
        const LockHolder lock(folder.path(), "dir.lst", false);
        ASSERT_TRUE(lock.held());
        EXPECT_EQ(runToEnd([&](Runtime& r) {
                      openBoth(r);
                      readRecord(r, inputNumber, 1, record);
                      printLine(r, "read");
                  }),
                  errorCode::none);
        EXPECT_EQ(record[0], 'r');
        EXPECT_EQ(folder.read("dirlst.o"), "read\r\n");
    }
    runtime.reset();
    // Unlike the input, the output is refused under a shared lock as well, since it is to be
    // written. The refusal must come before the old content is cut.
    for (const bool exclusive : {true, false}) {
        folder.write("dirlst.o", "old");
        const LockHolder lock(folder.path(), "dirlst.o", exclusive);
        ASSERT_TRUE(lock.held());
        EXPECT_EQ(run([](Runtime& r) { openBoth(r); }), errorCode::permissionDenied);
        EXPECT_EQ(folder.read("dirlst.o"), "old");
    }
}

// The file is 292 bytes: three full records and the four bytes "tail" as a short fourth one.
TEST_F(ChannelsTest, ReadsRecordsStraightIntoTheArea) {
    std::string content;
    for (char letter = 'a'; letter < 'd'; ++letter) content += std::string(96, letter);
    content += "tail";
    folder.write("dir.lst", content);
    std::vector<std::string> records;
    std::array<uint8_t, 96> area{};
    EXPECT_EQ(runToEnd([&](Runtime& r) {
                  openBoth(r);
                  // Read out of order, so that the position must come from the record number and
                  // not from the read before. Record 4 is filled up with 92 zeros, and record 5,
                  // past the end, is all zeros.
                  for (const int32_t number : {2, 4, 1, 5}) {
                      readRecord(r, inputNumber, number, area);
                      records.emplace_back(area.begin(), area.end());
                  }
              }),
              errorCode::none);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0], std::string(96, 'b'));
    EXPECT_EQ(records[1], "tail" + std::string(92, '\0'));
    EXPECT_EQ(records[2], std::string(96, 'a'));
    EXPECT_EQ(records[3], std::string(96, '\0'));
}

TEST_F(ChannelsTest, RefusesBadRecordReads) {
    folder.write("dir.lst", std::string(96, 'r'));
    std::array<uint8_t, 96> area{};
    std::array<uint8_t, 97> tooLong{};
    // The record number is checked before the channel: -1 on the unopened channel 9 is a bad
    // record number, while 1 on it is a bad file number. An area of 97 bytes is longer than the
    // channel's record of 96 and is refused.
    const struct {
        std::function<void(Runtime&)> read;
        ErrorCode error;
    } cases[] = {
        {[&](Runtime& r) { readRecord(r, inputNumber, 0, area); }, errorCode::badRecordNumber},
        {[&](Runtime& r) { readRecord(r, 9, -1, area); }, errorCode::badRecordNumber},
        {[&](Runtime& r) { readRecord(r, 9, 1, area); }, errorCode::badFileNameOrNumber},
        {[&](Runtime& r) { readRecord(r, outputNumber, 1, area); }, errorCode::badFileMode},
        {[&](Runtime& r) { readRecord(r, inputNumber, 1, tooLong); }, errorCode::badRecordLength},
        {[&](Runtime& r) { readRecord(r, inputNumber, 44739244, area); }, errorCode::badRecordNumber},
        {[&](Runtime& r) { channelLength(r, 9); }, errorCode::badFileNameOrNumber},
        {[&](Runtime& r) { selectPrintChannel(r, 0); }, errorCode::badFileNameOrNumber},
        {[&](Runtime& r) { selectPrintChannel(r, 9); }, errorCode::badFileNameOrNumber},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(runToEnd([&](Runtime& r) {
                      openBoth(r);
                      entry.read(r);
                  }),
                  entry.error);

    // The last position that 32 bits can hold is still read: as zeros.
    area.fill(1);
    // Record n starts at byte (n - 1) * 96. This one starts at 4,294,967,232, just below 2 to the
    // power 32; the next would start at 4,294,967,328 and is refused in the table above.
    EXPECT_EQ(runToEnd([&](Runtime& r) {
                  openBoth(r);
                  readRecord(r, inputNumber, 44739243, area);
              }),
              errorCode::none);
    EXPECT_EQ(area, (std::array<uint8_t, 96>{}));
}

// The length is returned in a signed 32-bit number. A file of 3,221,225,472 bytes does not fit and
// raises an overflow instead of coming back negative; 2,147,483,647 is the largest that is still
// returned.
TEST_F(ChannelsTest, RefusesALengthBeyond32Bits) {
    folder.write("dir.lst", "");
    fs::resize_file(folder / "dir.lst", 3ull << 30);
    EXPECT_EQ(run([](Runtime& r) {
                  openBoth(r);
                  channelLength(r, inputNumber);
              }),
              errorCode::overflow);
    runtime.reset();

    fs::resize_file(folder / "dir.lst", 0x7fffffff);
    int32_t length = 0;
    EXPECT_EQ(runToEnd([&](Runtime& r) {
                  openBoth(r);
                  length = channelLength(r, inputNumber);
              }),
              errorCode::none);
    EXPECT_EQ(length, 0x7fffffff);
}

// The backslashes are taken as path separators, so the name reaches the host's null device. It has
// length 0 and is at its end at once, so the record reads as zeros. The starting values -1 and 1
// show that both results were really set.
TEST_F(ChannelsTest, OpensACharacterDeviceAsADeviceChannel) {
    int32_t length = -1;
    std::array<uint8_t, 96> area{};
    area.fill(1);
    EXPECT_EQ(runToEnd([&](Runtime& r) {
                  openBoth(r, "\\dev\\null");
                  length = channelLength(r, inputNumber);
                  readRecord(r, inputNumber, 1, area);
              }),
              errorCode::none);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(area, (std::array<uint8_t, 96>{}));

    fs::remove(folder / "dirlst.o");
    // Opening a device includes switching it to raw mode. If that fails the open fails, and the
    // output after it is never created.
    fake->injectFault({FileOperation::makeRaw, 1, Fault::ioError, -1, ""});
    EXPECT_EQ(run([](Runtime& r) { openBoth(r, "\\dev\\null"); }), errorCode::deviceIoError);
    EXPECT_FALSE(folder.exists("dirlst.o"));
}

// A channel opened for input cannot be selected for printing, and a missing input is not created.
// Opening to append keeps the old text and writes behind it, so "abc" and "def" end up on one
// line.
TEST_F(ChannelsTest, OpensOtherModes) {
    folder.write("in.txt", "abc");
    EXPECT_EQ(runToEnd([](Runtime& r) {
                  openChannel(r, "I", 2, "in.txt", -1);
                  selectPrintChannel(r, 2);
              }),
              errorCode::badFileMode);
    EXPECT_EQ(run([](Runtime& r) { openChannel(r, "i", 2, "missing.txt", -1); }), errorCode::fileNotFound);
    EXPECT_FALSE(folder.exists("missing.txt"));

    EXPECT_EQ(runToEnd([](Runtime& r) {
                  openChannel(r, "A", 3, "in.txt", -1);
                  selectPrintChannel(r, 3);
                  printLastItem(r, "def");
              }),
              errorCode::none);
    EXPECT_EQ(folder.read("in.txt"), "abcdef\r\n");
}

}  // namespace
}  // namespace rovan
