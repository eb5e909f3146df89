/*
 * Plays the whole platform for a program under test: the files are real ones reached through
 * files_, while the console, the terminal, the signals and the end of the process exist only in
 * memory. What the program does to these is kept in fields the test reads, and much of it also
 * goes to events, which shows the order across the different parts. File operations ask dueFault
 * first and go to files_ when no fault falls on them. The end of the process is a ProcessEnded
 * exception, so control comes back to the test instead of leaving it.
 */
#include "tests/fake/fakePlatform.h"

#include "platform/teletypeDisplay.h"

#include <algorithm>

namespace rovan::testing {

using platform::Fault;

namespace {
char* noArguments[] = {const_cast<char*>("rovan"), nullptr};
}

// One counter for each possible FileOperation value: an enum value of 16 or more would index past
// the end.
FakePlatform::FakePlatform() : files_(1, noArguments), callCounts_(16, 0) {}
FakePlatform::~FakePlatform() = default;

// Faults add up, and a new one does not reset the operation's counter: after two counted opens, a
// fault on open with onCall 1 can no longer fall due, while onCall 3 hits the next matching open.
void FakePlatform::injectFault(InjectedFault fault) { faults_.push_back(std::move(fault)); }

// Counts the call and finds its fault in one pass, so each operation may ask once per call. The
// counter moves at the first fault that fits both operation and path, before that fault's onCall
// is compared, which makes onCall 1 mean the very next matching call. Faults with an atOffset are
// left out here, since readAt handles them by position.
const InjectedFault* FakePlatform::dueFault(FileOperation operation, const std::string& hostPath) {
    bool counted = false;
    const InjectedFault* due = nullptr;
    for (const InjectedFault& fault : faults_) {
        if (fault.operation != operation || fault.atOffset >= 0) continue;
        if (!fault.pathContains.empty() && hostPath.find(fault.pathContains) == std::string::npos) continue;
        if (!counted) {
            ++callCounts_[static_cast<size_t>(operation)];
            counted = true;
        }
        if (fault.onCall == callCounts_[static_cast<size_t>(operation)]) due = &fault;
    }
    return due;
}

// Lets a test trigger the fault without a real signal: the handler runs as an ordinary call on the
// test's stack and is expected to leave by other means than returning. Without a handler the
// process ends with code -1 at once.
void FakePlatform::raiseArithmeticFault(bool divisionByZero) {
    if (arithmeticHandler_ != nullptr) arithmeticHandler_(divisionByZero, arithmeticContext_);
    // A handler that returned has broken its promise; end like a crash would.
    throw ProcessEnded{-1};
}

std::vector<std::string> FakePlatform::arguments() { return commandArguments; }

// An answer set by the test wins; otherwise the base class works it out.
std::optional<std::string> FakePlatform::quotedName() {
    if (hostQuotedName) return *hostQuotedName;
    return Platform::quotedName();
}

// Returns the entire entry, prefix included, and the first that fits. The prefix needs its "=" to
// name one variable: "PATH=" finds "PATH=/bin", while "PATH" would accept "PATHEXT=.EXE" too. The
// comparison minds the case of letters.
std::optional<std::string> FakePlatform::environmentEntry(std::string_view prefix) {
    for (const std::string& entry : environment)
        if (std::string_view(entry).substr(0, prefix.size()) == prefix) return entry;
    return std::nullopt;
}

uintptr_t FakePlatform::programBase() { return 0; }
void FakePlatform::resetArithmetic() {
    ++arithmeticResets;
    events.push_back("arithmetic");
}

// Nothing is installed in the real process. The context is kept as a bare pointer for
// raiseArithmeticFault, so it must live as long as a test may raise a fault.
void FakePlatform::installSignalHandlers(platform::ArithmeticFaultHandler handler, void* context) {
    arithmeticHandler_ = handler;
    arithmeticContext_ = context;
    signalHandlersInstalled = true;
    events.push_back("signals");
}

void FakePlatform::removeSignalHandlers() {
    signalHandlersInstalled = false;
    events.push_back("signalsRemoved");
}

// Hands back the earlier setting so that the caller can restore it. The event is written even when
// the setting does not change.
bool FakePlatform::exchangeBreakChecking(bool on) {
    const bool was = breakChecking;
    breakChecking = on;
    events.push_back(on ? "breakChecking:1" : "breakChecking:0");
    return was;
}

void FakePlatform::exitProcess(int code) {
    events.push_back("exit:" + std::to_string(code));
    // Copied before the throw, because unwinding may run destructors that close files and so empty
    // openHandles.
    handlesOpenAtExit = openHandles;
    throw ProcessEnded{code};
}

bool FakePlatform::isConsole(platform::StandardStream stream) {
    switch (stream) {
        case platform::StandardStream::input: return inputIsConsole;
        case platform::StandardStream::output: return outputIsConsole;
    }
    return false;
}

Fault FakePlatform::writeStandardOutput(const uint8_t* bytes, size_t length) {
    // A set fault refuses the write before anything is recorded: neither the output, the room nor
    // the events change.
    if (standardOutputFault != Fault::none) return standardOutputFault;
    // With room for 10 bytes, a write of 15 stores 10 and reports noSpace. The next one stores
    // nothing, leaves no event and reports noSpace again.
    const size_t taken = standardOutputRoom ? std::min(length, *standardOutputRoom) : length;
    if (standardOutputRoom) *standardOutputRoom -= taken;
    if (taken > 0) {
        const std::string written(reinterpret_cast<const char*>(bytes), taken);
        standardOutput += written;
        standardOutputWrites.push_back(taken);
        events.push_back("stdout:" + written);
    }
    return taken == length ? Fault::none : Fault::noSpace;
}

Fault FakePlatform::writeStandardError(const uint8_t* bytes, size_t length) {
    const std::string written(reinterpret_cast<const char*>(bytes), length);
    standardError += written;
    events.push_back("stderr:" + written);
    return Fault::none;
}

platform::CursorPosition FakePlatform::askCursorPosition() {
    ++cursorQueries;
    return cursor;
}

// The size is filled in even when no terminal is present, but then no display is made.
platform::TerminalInfo FakePlatform::openScreen() {
    platform::TerminalInfo info;
    info.columns = terminal.columns;
    info.rows = terminal.rows;
    info.rowFrames = terminal.teletype;
    if (!terminal.present) return info;
    if (terminal.teletype) {
        display_ = std::make_unique<platform::TeletypeDisplay>(link_, terminal.utf8);
    } else {
        display_ = std::make_unique<platform::TerminalDisplay>(link_, terminal.utf8, terminal.rows, terminal.columns);
    }
    // The display stays owned by display_: the pointer is good until the next openScreen that
    // makes a display, or until the fake is destroyed.
    info.display = display_.get();
    return info;
}

// Takes the bytes a display sends and answers whether the frame still stands. The restore and
// resume strings replace the earlier ones at every send, even one without bytes, so that
// stopAndContinue plays those that belong to the latest screen.
platform::TerminalLink::Sent FakePlatform::Link::send(std::string_view bytes, std::string_view restore,
                                                     std::string_view resume) {
    fake_.screenRestore = restore;
    fake_.screenResume = resume;
    if (!bytes.empty()) {
        fake_.screenBytes += bytes;
        fake_.events.push_back("screen:" + std::string(bytes));
    }
    // After a stop the bytes still reach the screen, but the frame is reported as not kept and is
    // not counted, which tells the display to paint again.
    const bool kept = !fake_.repaintWanted_;
    // Cleared before afterFrame runs: the hook may call stopAndContinue, and its request for a
    // repaint must last until the next send.
    fake_.repaintWanted_ = false;
    if (kept) {
        ++fake_.framesPresented;
        if (fake_.afterFrame) fake_.afterFrame();
    }
    // A continue in the fake comes between two sends: these bytes are out.
    return {bytes.size(), kept};
}

// Plays a suspended and resumed program: the screen first gets the bytes that leave it, then those
// that take it up again. These go to screenBytes alone, not to events. With an empty resume string
// there is no screen to take up, so no repaint is asked for.
void FakePlatform::stopAndContinue() {
    screenBytes += screenRestore;
    screenBytes += screenResume;
    repaintWanted_ = !screenResume.empty();
}


// Keys typed ahead are dropped before the wait, and the two events keep that order visible. The
// wait ends at once and reports success.
bool FakePlatform::waitForKey() {
    ++keysDiscarded;
    events.push_back("discardKeys");
    ++keysAwaited;
    events.push_back("waitKey");
    return true;
}

std::optional<std::string> FakePlatform::workingDirectory() {
    if (workingFolder) return workingFolder;
    return files_.workingDirectory();
}

Fault FakePlatform::listDirectory(const std::string& hostPath, const platform::EntryVisitor& visit) {
    listedFolders.push_back(hostPath);
    if (const InjectedFault* fault = dueFault(FileOperation::listDirectory, hostPath)) return fault->fault;
    return files_.listDirectory(hostPath, visit);
}

platform::EntryLookup FakePlatform::lookupEntry(const std::string& folderHostPath, const std::string& name) {
    // Counted ahead of the fault, so refused lookups are included.
    ++lookupCalls;
    if (const InjectedFault* fault = dueFault(FileOperation::lookupEntry, folderHostPath + "/" + name)) {
        platform::EntryLookup refused;
        refused.fault = fault->fault;
        return refused;
    }
    return files_.lookupEntry(folderHostPath, name);
}

platform::OpenResult FakePlatform::openFile(const std::string& hostPath, platform::Access access) {
    if (const InjectedFault* fault = dueFault(FileOperation::open, hostPath)) return {-1, fault->fault};
    const platform::OpenResult opened = files_.openFile(hostPath, access);
    // A handle enters the set only after a successful open, so what is left in it at exit is what
    // the program did not close.
    if (opened.fault == Fault::none) openHandles.insert(opened.handle);
    return opened;
}

platform::OpenResult FakePlatform::createFile(const std::string& hostPath) {
    if (const InjectedFault* fault = dueFault(FileOperation::create, hostPath)) return {-1, fault->fault};
    const platform::OpenResult created = files_.createFile(hostPath);
    if (created.fault == Fault::none) openHandles.insert(created.handle);
    return created;
}

Fault FakePlatform::closeFile(int handle) {
    // The full mark must go with the handle, since the host may reuse the number for another file.
    std::erase(fullFiles_, handle);
    openHandles.erase(handle);
    if (const InjectedFault* fault = dueFault(FileOperation::close)) {
        // The handle is gone all the same, as with a real close that fails.
        files_.closeFile(handle);
        return fault->fault;
    }
    return files_.closeFile(handle);
}

platform::HandleInfo FakePlatform::inspectHandle(int handle) {
    if (const InjectedFault* fault = dueFault(FileOperation::inspect)) {
        platform::HandleInfo info;
        info.fault = fault->fault;
        return info;
    }
    return files_.inspectHandle(handle);
}

Fault FakePlatform::holdLock(int handle, bool exclusive) {
    if (const InjectedFault* fault = dueFault(FileOperation::holdLock)) return fault->fault;
    return files_.holdLock(handle, exclusive);
}

platform::IoResult FakePlatform::readAt(int handle, int64_t offset, uint8_t* area, size_t length) {
    ++readCalls;
    // A read that touches a bad spot fails whole, with a count of 0, and leaves the counter for
    // numbered faults alone. The range is half open: a spot at 512 spares a read of 512 bytes at 0
    // and fails the one at 512.
    for (const InjectedFault& fault : faults_)
        if (fault.operation == FileOperation::readAt && fault.atOffset >= offset &&
            fault.atOffset < offset + static_cast<int64_t>(length))
            return {0, fault.fault};
    if (const InjectedFault* fault = dueFault(FileOperation::readAt)) return {0, fault->fault};
    return files_.readAt(handle, offset, area, length);
}

platform::IoResult FakePlatform::writeFile(int handle, const uint8_t* bytes, size_t length) {
    // A disk found full stays full for the file.
    if (std::find(fullFiles_.begin(), fullFiles_.end(), handle) != fullFiles_.end())
        return {0, platform::Fault::noSpace};
    // This check is all or nothing and comes before any block is written or counted, so a write
    // refused here does not use up a numbered fault.
    if (fileRoom) {
        if (length > *fileRoom) return {0, platform::Fault::noSpace};
        *fileRoom -= length;
    }
    const platform::IoResult result = writeBlocks(handle, bytes, length);
    // Remembers noSpace from an injected fault and from the host alike; closing the handle ends
    // it.
    if (result.fault == platform::Fault::noSpace) fullFiles_.push_back(handle);
    return result;
}

platform::IoResult FakePlatform::writeBlocks(int handle, const uint8_t* bytes, size_t length) {
    // Block by block, each block a call of its own: see InjectedFault.
    constexpr size_t block = 512;
    size_t done = 0;
    // Tested at the end so that an empty write also passes through dueFault and the host once.
    do {
        const size_t piece = std::min(length - done, block);
        const InjectedFault* fault = dueFault(FileOperation::write);
        // Only a negative shortCount reports the fault itself; from 0 up it limits how much of
        // this block is offered. A fault on the third block leaves 1024 bytes written and counted.
        if (fault != nullptr && fault->shortCount < 0) return {static_cast<int64_t>(done), fault->fault};
        const size_t offered = fault != nullptr ? std::min(piece, static_cast<size_t>(fault->shortCount)) : piece;
        const platform::IoResult wrote = files_.writeFile(handle, bytes + done, offered);
        if (wrote.fault != platform::Fault::none) return {static_cast<int64_t>(done), wrote.fault};
        done += static_cast<size_t>(wrote.count);
        if (fault != nullptr || wrote.count < static_cast<int64_t>(offered)) {
            // A block cut short to nothing after whole blocks: the host
            // says why, as the write of that block alone would have found.
            const bool full = done > 0 && done % block == 0 && done < length;
            // The count lies on a block boundary with bytes still to go when the cut block took
            // nothing: 512 of 1200 gives noSpace, 612 gives a plain short count.
            return {static_cast<int64_t>(done), full ? platform::Fault::noSpace : platform::Fault::none};
        }
    } while (done < length);
    return {static_cast<int64_t>(done), platform::Fault::none};
}

platform::IoResult FakePlatform::seek(int handle, int64_t offset, platform::Whence whence) {
    if (const InjectedFault* fault = dueFault(FileOperation::seek)) return {0, fault->fault};
    return files_.seek(handle, offset, whence);
}

Fault FakePlatform::truncateAtPosition(int handle) {
    if (const InjectedFault* fault = dueFault(FileOperation::truncate)) return fault->fault;
    return files_.truncateAtPosition(handle);
}

Fault FakePlatform::makeRaw(int handle) {
    if (const InjectedFault* fault = dueFault(FileOperation::makeRaw)) return fault->fault;
    return files_.makeRaw(handle);
}

// Passed straight on, with neither a fault nor an event.
void FakePlatform::restoreDevice(int handle) { files_.restoreDevice(handle); }

}  // namespace rovan::testing
