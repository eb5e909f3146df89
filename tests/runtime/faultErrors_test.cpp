// The table of faults and errors, read through the services that use it: each
// case runs the program's own sequence of calls on the fake platform with
// one fault injected where the operation meets the system, on a disk file or
// on a character device, and checks the error that ended the run.
#include "runtime/faultErrors.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "runtime/channels.h"
#include "runtime/console.h"
#include "runtime/runtime.h"
#include "tests/fake/fakePlatform.h"
#include "tests/support/scratchFolder.h"

namespace rovan {
namespace {

namespace fs = std::filesystem;
using platform::Fault;
using testing::FakePlatform;
using testing::FileOperation;
using testing::InjectedFault;
using testing::ProcessEnded;
using testing::ScratchFolder;

// One name serves three purposes: the default input of a case, the file or folder that runCase
// makes in the scratch folder, and the text by which onOpen picks out the input's opens. The
// output's name, dirlst.o, does not contain it, so a fault aimed at the input cannot strike the
// output.
constexpr std::string_view diskInput = "dir.lst";
// The character device that the fake's real files reach; Windows has no
// such path, and its devices are the Windows platform's own tests' concern.
constexpr std::string_view deviceName = "\\dev\\null";
#if defined(_WIN32)
// With false, the test skips each row that names the device as input or output; the disk rows
// still run.
constexpr bool devicesReachable = false;
#else
constexpr bool devicesReachable = true;
#endif

// The rows fill this aggregate by position, so a field inserted or moved in the middle shifts the
// values of the rows after it. The defaults at the end let most rows stop at the error. A row that
// changes a late field has to spell out those before it: "records: a folder" repeats the input,
// output and mode only to reach inputIsFolder.
struct FaultCase {
    std::string_view what;
    // Empty where the failure comes from elsewhere, from a folder in the input's place or from
    // standardOutputFault.
    std::vector<InjectedFault> faults;
    // errorCode::none is a real expectation too: the run then has to reach its end without an
    // error.
    ErrorCode error;
    std::string_view input = diskInput;
    std::string_view output = "dirlst.o";
    std::string_view outputMode = "O";
    bool inputIsFolder = false;
    // Kept apart from faults because it is set on the fake directly and takes no operation or call
    // number.
    Fault standardOutputFault = Fault::none;
};

// Opens the input and the output, measures and reads the input, prints a
// line to each of the output and the redirected console, and ends: the
// error of the first report, or none.
ErrorCode runCase(const FaultCase& entry) {
    // Local to the call, so each case works in its own folder and the output one case leaves
    // behind is not met by the next.
    ScratchFolder folder;
    if (entry.inputIsFolder)
        fs::create_directory(folder.path() / diskInput);
    else
        folder.write(std::string(diskInput), std::string(100, 'r'));
    FakePlatform fake;
    // The cases name their disk files without a folder; this makes the names lead to the scratch
    // folder.
    fake.workingFolder = folder.path().string();
    fake.standardOutputFault = entry.standardOutputFault;
    // Faults go in before the runtime exists, so they are in place from the first call it makes on
    // the platform.
    for (const InjectedFault& fault : entry.faults) fake.injectFault(fault);

    // Declared outside the try block, because its error state is read after the run has been ended
    // by the exception.
    Runtime runtime(fake);
    startRuntime(runtime);
    // As long as the record length given when channel 4 is opened. The input's 100 bytes hold one
    // whole record and 4 bytes more. The contents are not checked.
    std::array<uint8_t, 96> record{};
    try {
        // The order of the calls from here on is part of the table. Rows choose a call by its
        // number: inspect 1 belongs to this open and inspect 2 to the output's. Swapping the two
        // opens, or adding a call that inspects, seeks or closes, can move a fault to another
        // step.
        openChannel(runtime, "R", 4, entry.input, 96);
        openChannel(runtime, entry.outputMode, 1, entry.output, -1);
        // The length is dropped; the call is here for the rows that fail its seek.
        channelLength(runtime, 4);
        readRecord(runtime, 4, 1, record);
        // The selection holds for the next print only: "1~a" goes to channel 1 and "shown" to the
        // console, with no call between them to switch back.
        selectPrintChannel(runtime, 1);
        printLastItem(runtime, "1~a");
        printLastItem(runtime, "shown");
        closeAllChannels(runtime);
        endProgram(runtime);
    } catch (const ProcessEnded&) {
    }
    // Reached whether a service ended the run early or every call went through, in which case the
    // value is none.
    return runtime.errors.currentError;
}

// The call number counts opens whose path contains the text: the output's rows use call 1 although
// the input was opened before it. A refusal of every access takes three faults, numbered 1 to 3,
// since opening for records tries again with another access.
InjectedFault onOpen(Fault fault, std::string pathContains, int onCall = 1) {
    return {FileOperation::open, onCall, fault, -1, std::move(pathContains)};
}

// Here the number counts calls of the operation over the whole run, whichever file they concern. A
// shortCount with Fault::none describes a transfer that stops early without failing: the "cut
// short" rows give 2 and expect diskFull on disk but deviceIoError on a device.
InjectedFault onCall(FileOperation operation, int call, Fault fault, int64_t shortCount = -1) {
    return {operation, call, fault, shortCount, ""};
}

// Every read that covers the first record fails, the read-ahead block's and
// the record's own.
InjectedFault onFirstRecord(Fault fault) { return {FileOperation::readAt, 1, fault, -1, "", 0}; }

// The same fault yields different errors by operation and by kind of file, which is why faults
// recur in the rows. Fault::badSeek, for example, expects badRecordNumber when a disk record is
// read, deviceIoError when a device is read and tooManyFiles when an append moves to the end.
TEST(FaultErrors, EachServiceRaisesTheErrorOfItsRow) {
    // onOpen takes a std::string, to which a string_view does not convert implicitly.
    const std::string input(diskInput);
    const FaultCase cases[] = {
        // Opening a file to read records.
        {"records: missing", {onOpen(Fault::notFound, input)}, errorCode::fileNotFound},
        {"records: every access refused",
         {onOpen(Fault::accessDenied, input, 1), onOpen(Fault::accessDenied, input, 2),
          onOpen(Fault::accessDenied, input, 3)},
         errorCode::pathFileAccessError},
        {"records: another program's lock on every access",
         {onOpen(Fault::lockConflict, input, 1), onOpen(Fault::lockConflict, input, 2),
          onOpen(Fault::lockConflict, input, 3)},
         errorCode::permissionDenied},
        {"records: a folder", {}, errorCode::pathFileAccessError, diskInput, "dirlst.o", "O", true},
        {"records: not a folder on the way", {onOpen(Fault::notDirectory, input)}, errorCode::pathNotFound},
        {"records: a loop of links", {onOpen(Fault::loop, input)}, errorCode::pathNotFound},
        {"records: name too long", {onOpen(Fault::nameTooLong, input)}, errorCode::badFileName},
        {"records: too many open", {onOpen(Fault::tooManyOpen, input)}, errorCode::pathFileAccessError},
        {"records: medium not ready", {onOpen(Fault::noMedium, input)}, errorCode::diskNotReady},
        {"records: inspecting", {onCall(FileOperation::inspect, 1, Fault::other)}, errorCode::pathFileAccessError},
        {"records: inspecting, I/O", {onCall(FileOperation::inspect, 1, Fault::ioError)}, errorCode::deviceIoError},
        {"records: a terminal refuses raw transfer", {onCall(FileOperation::makeRaw, 1, Fault::noMedium)},
         errorCode::deviceIoError, deviceName},

        // Opening a file to write lines: create, inspect, close the new file,
        // move to the end for append.
        {"lines: too many open", {onOpen(Fault::tooManyOpen, "dirlst.o")}, errorCode::tooManyFiles},
        {"lines: not a folder on the way", {onOpen(Fault::notDirectory, "dirlst.o")}, errorCode::pathNotFound},
        {"create: folder full", {onCall(FileOperation::create, 1, Fault::noSpace)}, errorCode::tooManyFiles},
        {"create: folder gone", {onCall(FileOperation::create, 1, Fault::notFound)}, errorCode::pathNotFound},
        {"create: a folder of the name", {onCall(FileOperation::create, 1, Fault::isDirectory)},
         errorCode::pathFileAccessError},
        {"create: read-only", {onCall(FileOperation::create, 1, Fault::readOnlyFs)}, errorCode::permissionDenied},
        {"create: other", {onCall(FileOperation::create, 1, Fault::other)}, errorCode::tooManyFiles},
        {"lines: closing the new file", {onCall(FileOperation::close, 1, Fault::noSpace)}, errorCode::tooManyFiles},
        {"lines: inspecting", {onCall(FileOperation::inspect, 2, Fault::other)}, errorCode::tooManyFiles},
        {"append: moving to the end", {onCall(FileOperation::seek, 1, Fault::badSeek)}, errorCode::tooManyFiles,
         diskInput, "dirlst.o", "A"},

        // Reading a record.
        {"read: bad position", {onFirstRecord(Fault::badSeek)}, errorCode::badRecordNumber},
        {"read: lock", {onFirstRecord(Fault::lockConflict)}, errorCode::permissionDenied},
        {"read: refused", {onFirstRecord(Fault::accessDenied)}, errorCode::pathFileAccessError},
        {"read: not ready", {onFirstRecord(Fault::noMedium)}, errorCode::diskNotReady},
        {"read device: bad position", {onCall(FileOperation::readAt, 1, Fault::badSeek)}, errorCode::deviceIoError,
         deviceName},
        {"read device: not ready", {onCall(FileOperation::readAt, 1, Fault::noMedium)}, errorCode::deviceTimeout,
         deviceName},
        {"read device: refused", {onCall(FileOperation::readAt, 1, Fault::accessDenied)}, errorCode::deviceIoError,
         deviceName},
        {"read device: lock", {onCall(FileOperation::readAt, 1, Fault::lockConflict)}, errorCode::permissionDenied,
         deviceName},

        // Measuring the length.
        {"length: bad position", {onCall(FileOperation::seek, 2, Fault::badSeek)}, errorCode::badRecordNumber},
        {"length: other", {onCall(FileOperation::seek, 2, Fault::other)}, errorCode::badRecordNumber},
        {"length device: not ready", {onCall(FileOperation::seek, 2, Fault::noMedium)}, errorCode::deviceTimeout,
         deviceName},
        {"length device: wrong medium", {onCall(FileOperation::seek, 2, Fault::mediumType)},
         errorCode::deviceIoError, deviceName},

        // Writing out, cutting and closing a channel.
        {"write: disk full", {onCall(FileOperation::write, 1, Fault::noSpace)}, errorCode::diskFull},
        {"write: cut short", {onCall(FileOperation::write, 1, Fault::none, 2)}, errorCode::diskFull},
        {"write: wrong medium", {onCall(FileOperation::write, 1, Fault::mediumType)}, errorCode::diskMediaError},
        {"write: other", {onCall(FileOperation::write, 1, Fault::other)}, errorCode::pathFileAccessError},
        {"write device: full", {onCall(FileOperation::write, 1, Fault::noSpace)}, errorCode::deviceIoError,
         diskInput, deviceName},
        {"write device: cut short", {onCall(FileOperation::write, 1, Fault::none, 2)}, errorCode::deviceIoError,
         diskInput, deviceName},
        {"write device: not ready", {onCall(FileOperation::write, 1, Fault::noMedium)}, errorCode::deviceTimeout,
         diskInput, deviceName},
        {"write device: out of paper", {onCall(FileOperation::write, 1, Fault::outOfPaper)}, errorCode::outOfPaper,
         diskInput, deviceName},
        {"write device: write fault", {onCall(FileOperation::write, 1, Fault::writeFault)}, errorCode::deviceFault,
         diskInput, deviceName},
        {"write: write fault", {onCall(FileOperation::write, 1, Fault::writeFault)}, errorCode::deviceFault},
        {"cut: refused", {onCall(FileOperation::truncate, 1, Fault::accessDenied)}, errorCode::pathFileAccessError},
        {"close: lock", {onCall(FileOperation::close, 2, Fault::lockConflict)}, errorCode::permissionDenied},

        // Redirected standard output.
        {"console: I/O", {}, errorCode::deviceIoError, diskInput, "dirlst.o", "O", false, Fault::ioError},
        {"console: full, the bytes are lost", {}, errorCode::none, diskInput, "dirlst.o", "O", false, Fault::noSpace},
    };
    for (const FaultCase& entry : cases) {
        if (!devicesReachable && (entry.input == deviceName || entry.output == deviceName)) continue;
        // An EXPECT lets the loop go on after a mismatch, so one run reports every failing row,
        // each by its label.
        EXPECT_EQ(runCase(entry), entry.error) << entry.what;
    }
}

}  // namespace
}  // namespace rovan
