// A test-only program for Windows: the console's own screen against the
// screen model, at every frame. It starts the run-time services on the
// Windows platform, prints random items of every byte value (line ends,
// wraps, scrolls, form feeds and beeps among them), and each time the
// display presents a frame it reads the console's window back with
// ReadConsoleOutputW and compares every cell and the cursor with the model.
// It must run on a console (console-tests runs it on Wine's, in tmux);
// what it found goes to the file named on its command line, since the
// console itself is under test.
//
//   console-readback RESULT_FILE
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/codePage437.h"
#include "platform/hostPlatform.h"
#include "runtime/console.h"
#include "runtime/runtime.h"

namespace {

using namespace rovan;

// What the console's screen buffer holds and where its window stands.
struct ConsoleView {
    HANDLE output = INVALID_HANDLE_VALUE;
    CONSOLE_SCREEN_BUFFER_INFO atStart{};
};

// Compares the console's window with the model; every difference is one
// line of the report. The model stands in the window's top left part.
class Checker {
public:
    Checker(const ConsoleView& view, std::vector<std::string>& problems) : view_(view), problems_(problems) {}

    void compare(const ConsoleState& console, const char* when, bool cursorShown) {
        ++checks;
        const Screen& model = console.screen;
        const SHORT left = view_.atStart.srWindow.Left;
        const SHORT top = view_.atStart.srWindow.Top;
        std::vector<CHAR_INFO> cells(static_cast<size_t>(model.rows) * model.columns);
        SMALL_RECT area{left, top, static_cast<SHORT>(left + model.columns - 1),
                        static_cast<SHORT>(top + model.rows - 1)};
        if (!ReadConsoleOutputW(view_.output, cells.data(), COORD{model.columns, model.rows}, COORD{0, 0}, &area)) {
            report(when, "ReadConsoleOutputW failed, error " + std::to_string(GetLastError()));
            return;
        }
        int wrong = 0;
        for (unsigned row = 1; row <= model.rows; ++row) {
            for (unsigned column = 1; column <= model.columns; ++column) {
                const CHAR_INFO& shown = cells[(row - 1) * model.columns + (column - 1)];
                const uint8_t byte = model.at(static_cast<uint8_t>(row), static_cast<uint8_t>(column)).byte;
                const auto expected = static_cast<wchar_t>(platform::codePage437[byte]);
                if (shown.Char.UnicodeChar == expected && shown.Attributes == view_.atStart.wAttributes) continue;
                // The first few of a frame tell enough.
                if (++wrong <= 3) {
                    char line[160];
                    std::snprintf(line, sizeof line, "row %u column %u shows U+%04X attribute %u, the model byte %u",
                                  row, column, static_cast<unsigned>(shown.Char.UnicodeChar),
                                  static_cast<unsigned>(shown.Attributes), static_cast<unsigned>(byte));
                    report(when, line);
                }
            }
        }
        if (wrong > 3) report(when, std::to_string(wrong) + " cells differ in all");

        CONSOLE_SCREEN_BUFFER_INFO now{};
        GetConsoleScreenBufferInfo(view_.output, &now);
        const unsigned column = std::min(console.column, console.screenWidth);
        if (now.dwCursorPosition.X != left + static_cast<SHORT>(column) - 1 ||
            now.dwCursorPosition.Y != top + static_cast<SHORT>(console.row) - 1) {
            report(when, "the cursor stands at " + std::to_string(now.dwCursorPosition.Y - top + 1) + "," +
                             std::to_string(now.dwCursorPosition.X - left + 1) + ", the output position is " +
                             std::to_string(console.row) + "," + std::to_string(column));
        }
        CONSOLE_CURSOR_INFO cursor{};
        GetConsoleCursorInfo(view_.output, &cursor);
        if ((cursor.bVisible != FALSE) != cursorShown)
            report(when, cursorShown ? "the cursor is hidden" : "the cursor is shown");
    }

    int checks = 0;

private:
    void report(const char* when, const std::string& what) {
        problems_.push_back(std::string(when) + " " + std::to_string(checks) + ": " + what);
    }

    const ConsoleView& view_;
    std::vector<std::string>& problems_;
};

// The Windows console display as it is, with a look at the console after
// each frame.
class WatchedDisplay final : public platform::Display {
public:
    WatchedDisplay(Checker& checker) : checker_(checker) {}

    platform::Display* inner = nullptr;
    Runtime* runtime = nullptr;

    void begin(const platform::ShownFrame& shown) override { inner->begin(shown); }
    void clear() override { inner->clear(); }
    void scroll(uint8_t count) override { inner->scroll(count); }
    void cells(uint8_t row, uint8_t column, const platform::ScreenCell* cells, size_t count) override {
        inner->cells(row, column, cells, count);
    }
    void cursor(uint8_t row, uint8_t column, bool visible) override { inner->cursor(row, column, visible); }
    void beep() override { inner->beep(); }
    bool present() override {
        const bool kept = inner->present();
        if (runtime != nullptr) checker_.compare(runtime->console, "frame", false);
        return kept;
    }
    void end(uint8_t row, uint8_t column) override {
        inner->end(row, column);
        if (runtime != nullptr) checker_.compare(runtime->console, "end", true);
    }

private:
    Checker& checker_;
};

// The Windows platform as it is, its display watched.
class WatchedPlatform final : public platform::Platform {
public:
    WatchedPlatform(platform::Platform& inner, WatchedDisplay& display) : inner_(inner), display_(display) {}

    std::vector<std::string> arguments() override { return inner_.arguments(); }
    std::optional<std::string> quotedName() override { return inner_.quotedName(); }
    std::optional<std::string> environmentEntry(std::string_view prefix) override {
        return inner_.environmentEntry(prefix);
    }
    uintptr_t programBase() override { return inner_.programBase(); }
    void resetArithmetic() override { inner_.resetArithmetic(); }
    void installSignalHandlers(platform::ArithmeticFaultHandler handler, void* context) override {
        inner_.installSignalHandlers(handler, context);
    }
    void removeSignalHandlers() override { inner_.removeSignalHandlers(); }
    bool exchangeBreakChecking(bool on) override { return inner_.exchangeBreakChecking(on); }
    [[noreturn]] void exitProcess(int code) override {
        inner_.exitProcess(code);
        // Not reached; the interface's call does not say that it never returns.
        ExitProcess(static_cast<UINT>(code));
    }
    bool isConsole(platform::StandardStream stream) override { return inner_.isConsole(stream); }
    platform::Fault writeStandardOutput(const uint8_t* bytes, size_t length) override {
        return inner_.writeStandardOutput(bytes, length);
    }
    platform::Fault writeStandardError(const uint8_t* bytes, size_t length) override {
        return inner_.writeStandardError(bytes, length);
    }
    platform::TerminalInfo openScreen() override {
        platform::TerminalInfo info = inner_.openScreen();
        if (info.display != nullptr) {
            display_.inner = info.display;
            info.display = &display_;
        }
        return info;
    }
    platform::CursorPosition askCursorPosition() override { return inner_.askCursorPosition(); }
    int64_t monotonicMilliseconds() override { return inner_.monotonicMilliseconds(); }
    bool waitForKey() override { return inner_.waitForKey(); }
    std::optional<std::string> workingDirectory() override { return inner_.workingDirectory(); }
    char currentDrive() override { return inner_.currentDrive(); }
    std::optional<platform::DriveRoot> drive(char letter) override { return inner_.drive(letter); }
    platform::Fault listDirectory(const std::string& hostPath, const platform::EntryVisitor& visit) override {
        return inner_.listDirectory(hostPath, visit);
    }
    platform::EntryLookup lookupEntry(const std::string& folderHostPath, const std::string& name) override {
        return inner_.lookupEntry(folderHostPath, name);
    }
    platform::OpenResult openFile(const std::string& hostPath, platform::Access access) override {
        return inner_.openFile(hostPath, access);
    }
    platform::OpenResult createFile(const std::string& hostPath) override { return inner_.createFile(hostPath); }
    platform::Fault closeFile(int handle) override { return inner_.closeFile(handle); }
    platform::HandleInfo inspectHandle(int handle) override { return inner_.inspectHandle(handle); }
    platform::Fault holdLock(int handle, bool exclusive) override { return inner_.holdLock(handle, exclusive); }
    platform::IoResult readAt(int handle, int64_t offset, uint8_t* area, size_t length) override {
        return inner_.readAt(handle, offset, area, length);
    }
    platform::IoResult writeFile(int handle, const uint8_t* bytes, size_t length) override {
        return inner_.writeFile(handle, bytes, length);
    }
    platform::IoResult seek(int handle, int64_t offset, platform::Whence whence) override {
        return inner_.seek(handle, offset, whence);
    }
    platform::Fault truncateAtPosition(int handle) override { return inner_.truncateAtPosition(handle); }
    platform::Fault makeRaw(int handle) override { return inner_.makeRaw(handle); }
    void restoreDevice(int handle) override { inner_.restoreDevice(handle); }

private:
    platform::Platform& inner_;
    WatchedDisplay& display_;
};

// Mostly printable text, with every other byte now and then; a form feed
// clears what the frames should compare, so few of them are kept.
std::string randomItem(std::mt19937& random) {
    std::string item(random() % 60, ' ');
    for (char& byte : item) {
        const unsigned pick = random() % 100;
        byte = static_cast<char>(pick < 85 ? 'a' + random() % 26 : random() % 256);
        if (byte == '\f' && random() % 8 != 0) byte = 'f';
        // A beep shows nothing on the screen; here it would only sound.
        if (byte == '\a') byte = 'b';
    }
    return item;
}

}  // namespace

int main(int argc, char** argv) {
    platform::HostPlatform windowsPlatform(argc, argv);
    const std::vector<std::string> arguments = windowsPlatform.arguments();
    const std::string resultFile = arguments.empty() ? std::string("readback.txt") : arguments.front();

    ConsoleView view;
    view.output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    std::vector<std::string> problems;
    int frames = 0;
    if (view.output == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(view.output, &view.atStart)) {
        problems.push_back("no console to read back");
    } else {
        Checker checker(view, problems);
        WatchedDisplay display(checker);
        WatchedPlatform platform(windowsPlatform, display);
        Runtime runtime(platform);
        display.runtime = &runtime;
        startRuntime(runtime);
        std::mt19937 random(20250117);
        clearScreen(runtime);
        for (int itemNumber = 1; itemNumber <= 4000; ++itemNumber) {
            const std::string item = randomItem(random);
            if (random() % 3 == 0)
                printLastItem(runtime, item);
            else
                printItem(runtime, item);
            // Frames of their own come while output flows, once the
            // interval has passed (the pauses let it pass now and then);
            // these come at fixed points as well.
            if (itemNumber % 250 == 0) flushConsoleOutput(runtime);
            if (itemNumber % 80 == 0) Sleep(17);
        }
        endConsole(runtime);
        frames = checker.checks;
        // Every flush and the end, at the least.
        if (frames < 4000 / 250 + 1) problems.push_back("only " + std::to_string(frames) + " frames were looked at");
    }
    std::ofstream out(resultFile, std::ios::binary);
    out << frames << " frames looked at\n";
    for (const std::string& line : problems) out << line << "\n";
    out << (problems.empty() ? "agreed" : "differed") << "\n";
    return 0;
}
