// The terminal for tests: the screen is shown by the same displays as on a
// POSIX host, and what they send is kept, so that a test can feed it to a
// terminal emulator; the key prompt answers at once, and a stop and a
// continue can be played.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/display.h"
#include "platform/platform.h"
#include "platform/terminalDisplay.h"
#include "tests/fake/fakeEvents.h"

namespace rovan::testing {

// The terminal that the fake's screen is shown on.
struct TerminalSetup {
    bool present = false;   // false: the screen is in memory only
    uint8_t columns = 80;
    uint8_t rows = 25;
    bool utf8 = true;       // the locale's character set is UTF-8
    bool teletype = false;  // TERM unset, empty or dumb
};

class FakeTerminal : public virtual platform::Terminal, public virtual FakeEvents {
public:
    FakeTerminal();
    ~FakeTerminal() override;

    // --- What the test sets up -----------------------------------------------
    TerminalSetup terminal;
    platform::CursorPosition cursor;  // what the terminal answers when asked where its cursor is
    // Called once each frame has reached screenBytes (and a frame painted
    // again after a continue only once it is whole), so that a test can
    // look at the terminal at every frame, not only at the end.
    std::function<void()> afterFrame;
    // Plays a stop and a continue as the signal path does: the restore
    // bytes, then the resume bytes, reach the terminal, and the next frame
    // paints the whole screen again.
    void stopAndContinue();
    // That many waits for a key are cut short by a stop and a continue
    // (played as above) before one takes a key: each answers false.
    int waitsCutByContinue = 0;

    // --- What the test reads back --------------------------------------------
    std::string screenBytes;    // every byte sent to the terminal
    std::string screenRestore;  // the restore bytes that match what was sent
    std::string screenResume;   // the resume bytes that match what was sent
    int framesPresented = 0;
    int cursorQueries = 0;
    int screensOpened = 0;  // openScreen calls
    int keysDiscarded = 0;
    int keysAwaited = 0;

    // --- Terminal ----------------------------------------------------------------
    platform::TerminalInfo openScreen() override;
    platform::CursorPosition askCursorPosition() override;
    bool waitForKey() override;

private:
    // What the displays send reaches screenBytes.
    class Link final : public platform::TerminalLink {
    public:
        explicit Link(FakeTerminal& fake) : fake_(fake) {}
        Sent send(std::string_view bytes, std::string_view restore, std::string_view resume) override;
        void giveBack() override {}

    private:
        FakeTerminal& fake_;
    };
    Link link_{*this};
    std::unique_ptr<platform::Display> display_;
    bool repaintWanted_ = false;
};

}  // namespace rovan::testing
