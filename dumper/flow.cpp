// The program flow: the command tail read, the usage screen or the dump of
// every record, and the end.
#include "dumper/flow.h"

#include <array>
#include <string_view>

#include "dumper/commandTail.h"
#include "dumper/dirList.h"
#include "dumper/helpWords.h"
#include "dumper/listing.h"
#include "runtime/runtime.h"

namespace rovan {

namespace {

constexpr std::array<std::string_view, 8> usageLines = {
    "",
    "ROVAN - PCBoard DIR.LST dumper, Version 1.0",
    "Made by the ROVAN developers; free to use and to pass on.",
    "",
    "Syntax:",
    "ROVAN infile",
    "",
    "Infile = Drive, path, and filename to your PCBoard DIR.LST file.",
};

constexpr std::string_view outputName = "dirlst.o";

}  // namespace

// The flow checks none of its calls: a service that fails raises its error,
// which ends the run with its report. Each call below is a real call, so that
// the report's address names the line that made it.
void runDumper(Runtime& runtime) {
    const HelpRequest help = readHelpRequest(runtime);
    if (help == HelpRequest::version) {
        printVersion(runtime);
        endProgram(runtime);
    }
    // Said before any name is looked up, so that a host folder listed for
    // the input is listed once for dirlst.o too.
    expectFileName(runtime, outputName);
    const WordList words = splitCommandTail(runtime);

    if (words[0].empty() || help == HelpRequest::usage) {
        clearScreen(runtime);
        for (std::string_view line : usageLines) printLastItem(runtime, line);
        closeAllChannels(runtime);
        endProgram(runtime);
    }

    const Text inputPath = words[0];
    clearScreen(runtime);
    // The input is opened first, so that an input that cannot be opened
    // leaves an existing dirlst.o untouched.
    openChannel(runtime, "R", dirListFileNumber, inputPath, dirListRecordLength);
    openChannel(runtime, "O", listingFileNumber, outputName, -1);
    const int16_t loopLimit = countRecords(runtime, channelLength(runtime, dirListFileNumber));

    DirListRecord record;
    for (int16_t recordIndex = 1; recordIndex <= loopLimit; ++recordIndex) {
        readRecord(runtime, dirListFileNumber, recordIndex, record.bytes);
        printScreenLine(runtime, recordIndex, record);
        printFileLine(runtime, recordIndex, record);
        // recordIndex cannot pass 32767: loopLimit is at most that, and the
        // loop stops before the increment that would overflow.
        if (recordIndex == loopLimit) break;
    }

    closeAllChannels(runtime);
    endProgram(runtime);
}

void runProgram(Runtime& runtime) {
    startRuntime(runtime, readHelpRequest(runtime) != HelpRequest::version);
    runDumper(runtime);
}

}  // namespace rovan
