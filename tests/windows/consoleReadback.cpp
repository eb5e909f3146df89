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
//   console-readback RESULT_FILE            (the frames read back)
//   console-readback RESULT_FILE modes      (the console's modes, added)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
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

    // The whole window: the model's cells in its top left part, and blanks
    // (of the console's attribute at start) everywhere else, since the
    // program's clear came first.
    void compare(const ConsoleState& console, const char* when, bool cursorShown) {
        ++checks;
        const Screen& model = console.screen;
        const SMALL_RECT& window = view_.atStart.srWindow;
        const SHORT left = window.Left;
        const SHORT top = window.Top;
        const auto windowColumns = static_cast<unsigned>(window.Right - window.Left + 1);
        const auto windowRows = static_cast<unsigned>(window.Bottom - window.Top + 1);
        std::vector<CHAR_INFO> cells(static_cast<size_t>(windowRows) * windowColumns);
        SMALL_RECT area = window;
        if (!ReadConsoleOutputW(view_.output, cells.data(),
                                COORD{static_cast<SHORT>(windowColumns), static_cast<SHORT>(windowRows)}, COORD{0, 0},
                                &area)) {
            report(when, "ReadConsoleOutputW failed, error " + std::to_string(GetLastError()));
            return;
        }
        int wrong = 0;
        for (unsigned row = 1; row <= windowRows; ++row) {
            for (unsigned column = 1; column <= windowColumns; ++column) {
                const CHAR_INFO& shown = cells[(row - 1) * windowColumns + (column - 1)];
                const bool inModel = row <= model.rows && column <= model.columns;
                const uint8_t byte =
                    inModel ? model.at(static_cast<uint8_t>(row), static_cast<uint8_t>(column)).byte : ' ';
                const auto expected = static_cast<wchar_t>(platform::codePage437[byte]);
                if (shown.Char.UnicodeChar == expected && shown.Attributes == view_.atStart.wAttributes) continue;
                // The first few of a frame tell enough.
                if (++wrong <= 3) {
                    char line[160];
                    std::snprintf(line, sizeof line, "row %u column %u shows U+%04X attribute %u, %s %u", row,
                                  column, static_cast<unsigned>(shown.Char.UnicodeChar),
                                  static_cast<unsigned>(shown.Attributes),
                                  inModel ? "the model byte" : "outside the model, a blank", byte);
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

// The Windows platform as it is, with a look at the console after each frame.
class WatchedPlatform final : public platform::Platform {
public:
    WatchedPlatform(platform::Platform& inner, Checker& checker) : inner_(inner), checker_(checker) {}

    Runtime* runtime = nullptr;

    void presentFrame() override {
        inner_.presentFrame();
        if (runtime != nullptr) checker_.compare(runtime->console, "frame", false);
    }
    void endDisplay(uint8_t row, uint8_t column) override {
        inner_.endDisplay(row, column);
        if (runtime != nullptr) checker_.compare(runtime->console, "end", true);
    }

    std::vector<std::string> arguments() override { return inner_.arguments(); }
    std::optional<std::string> quotedName() override { return inner_.quotedName(); }
    std::optional<std::string> environmentEntry(std::string_view prefix) override {
        return inner_.environmentEntry(prefix);
    }
    uintptr_t programBase() override { return inner_.programBase(); }
    void enableArithmeticFaults() override { inner_.enableArithmeticFaults(); }
    void resetArithmetic() override { inner_.resetArithmetic(); }
    void installSignalHandlers(platform::ArithmeticFaultHandler handler, void* context) override {
        inner_.installSignalHandlers(handler, context);
    }
    void removeSignalHandlers() override { inner_.removeSignalHandlers(); }
    bool readBreakChecking() override { return inner_.readBreakChecking(); }
    void setBreakChecking(bool on) override { inner_.setBreakChecking(on); }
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
    platform::TerminalInfo openScreen() override { return inner_.openScreen(); }
    platform::CursorPosition askCursorPosition() override { return inner_.askCursorPosition(); }
    void beginDisplay() override { inner_.beginDisplay(); }
    void clearDisplay() override { inner_.clearDisplay(); }
    void scrollDisplay(uint8_t count) override { inner_.scrollDisplay(count); }
    void showCells(uint8_t row, uint8_t column, const platform::ScreenCell* cells, size_t count) override {
        inner_.showCells(row, column, cells, count);
    }
    void placeDisplayCursor(uint8_t row, uint8_t column, bool visible) override {
        inner_.placeDisplayCursor(row, column, visible);
    }
    void beep() override { inner_.beep(); }
    int64_t monotonicMilliseconds() override { return inner_.monotonicMilliseconds(); }
    void holdStops() override { inner_.holdStops(); }
    void releaseStops() override { inner_.releaseStops(); }
    void discardTypedKeys() override { inner_.discardTypedKeys(); }
    void waitForKey() override { inner_.waitForKey(); }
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
    Checker& checker_;
};

// Every cell of the window becomes an X, so that the clear has something
// to blank wherever it reaches.
void fillWindow(const ConsoleView& view) {
    const SMALL_RECT& window = view.atStart.srWindow;
    const COORD size{static_cast<SHORT>(window.Right - window.Left + 1), static_cast<SHORT>(window.Bottom - window.Top + 1)};
    CHAR_INFO mark{};
    mark.Char.UnicodeChar = L'X';
    mark.Attributes = view.atStart.wAttributes;
    const std::vector<CHAR_INFO> cells(static_cast<size_t>(size.X) * size.Y, mark);
    SMALL_RECT area = window;
    WriteConsoleOutputW(view.output, cells.data(), size, COORD{0, 0}, &area);
}

// Mostly printable text, with every other byte now and then (beeps, which
// must leave the screen as it is, among them); a form feed
// clears what the frames should compare, so few of them are kept.
std::string randomItem(std::mt19937& random) {
    std::string item(random() % 60, ' ');
    for (char& byte : item) {
        const unsigned pick = random() % 100;
        byte = static_cast<char>(pick < 85 ? 'a' + random() % 26 : random() % 256);
        if (byte == '\f' && random() % 8 != 0) byte = 'f';
    }
    return item;
}

}  // namespace

int main(int argc, char** argv) {
    platform::HostPlatform windowsPlatform(argc, argv);
    // The platform hands the command tail over whole: its words, split here.
    std::vector<std::string> arguments;
    for (const std::string& tail : windowsPlatform.arguments()) {
        std::istringstream words(tail);
        for (std::string word; words >> word;) arguments.push_back(word);
    }
    const std::string resultFile = arguments.empty() ? std::string("readback.txt") : arguments.front();

    // "modes": the console's input and output modes, one line added to the
    // file, so that a test can compare them before and after a run.
    if (arguments.size() >= 2 && arguments[1] == "modes") {
        DWORD input = 0;
        DWORD output = 0;
        GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &input);
        GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &output);
        std::ofstream(resultFile, std::ios::binary | std::ios::app)
            << "input " << input << " output " << output << "\n";
        return 0;
    }

    ConsoleView view;
    view.output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    std::vector<std::string> problems;
    int frames = 0;
    if (view.output == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(view.output, &view.atStart)) {
        problems.push_back("no console to read back");
    } else {
        fillWindow(view);
        Checker checker(view, problems);
        WatchedPlatform platform(windowsPlatform, checker);
        Runtime runtime(platform);
        platform.runtime = &runtime;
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
