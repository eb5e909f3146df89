/*
 * Runs the platform's display classes over a link that stores their bytes. openScreen picks the
 * display; its sends arrive in Link::send, which also keeps the latest restore and resume bytes.
 * stopAndContinue replays those two and sets a flag that the next send reports back as a frame not
 * kept.
 */
#include "tests/fake/fakeTerminal.h"

#include "platform/teletypeDisplay.h"
#include "platform/terminalDisplay.h"

namespace rovan::testing {

using platform::Fault;

FakeTerminal::FakeTerminal() = default;
FakeTerminal::~FakeTerminal() = default;

platform::CursorPosition FakeTerminal::askCursorPosition() {
    ++cursorQueries;
    return cursor;
}

platform::TerminalInfo FakeTerminal::openScreen() {
    ++screensOpened;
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
    info.display = display_.get();
    return info;
}

platform::TerminalLink::Sent FakeTerminal::Link::send(std::string_view bytes, std::string_view restore,
                                                      std::string_view resume) {
    fake_.screenRestore = restore;
    fake_.screenResume = resume;
    if (!bytes.empty()) {
        fake_.screenBytes += bytes;
        fake_.events.push_back("screen:" + std::string(bytes));
    }
    const bool kept = !fake_.repaintWanted_;
    // Cleared before afterFrame runs, so a stop and continue played inside that callback still
    // marks the next send.
    fake_.repaintWanted_ = false;
    if (kept) {
        ++fake_.framesPresented;
        if (fake_.afterFrame) fake_.afterFrame();
    }
    // A continue in the fake comes between two sends: these bytes are out.
    return {bytes.size(), kept};
}

void FakeTerminal::stopAndContinue() {
    screenBytes += screenRestore;
    screenBytes += screenResume;
    // Without resume bytes no repaint is asked for, and the next send counts as a frame.
    repaintWanted_ = !screenResume.empty();
}


bool FakeTerminal::waitForKey() {
    ++keysDiscarded;
    events.push_back("discardKeys");
    ++keysAwaited;
    events.push_back("waitKey");
    // With 2 set, the first two waits answer false and the third true; cut waits are counted and
    // logged as well.
    if (waitsCutByContinue > 0) {
        --waitsCutByContinue;
        stopAndContinue();
        return false;
    }
    return true;
}

}  // namespace rovan::testing
