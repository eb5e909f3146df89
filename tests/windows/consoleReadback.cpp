// A test-only program for Windows: the console's own screen against the
// screen model, at every frame. It starts the run-time services on the
// Windows platform, prints through the console, and each time the console
// display presents a frame it reads the console back with ReadConsoleOutputW
// and compares every cell of the window and the cursor with the model. It
// must run on a console (console-tests runs it on Wine's, in tmux); what it
// found goes to the file named on its command line, since the console itself
// is under test.
//
//   console-readback RESULT_FILE [tall ROWS]      random items of every byte
//       value (line ends, wraps, scrolls, form feeds and beeps among them) in
//       a window filled with X first, whose cells outside the model must
//       be blank after the clear; with tall, in a screen buffer ROWS rows
//       tall
//   console-readback RESULT_FILE scrollback ROWS LINES
//       LINES known lines (wrapped ones and ones overwritten before their
//       line end among them) in a screen buffer ROWS rows tall: at every
//       frame the buffer above the window must hold the rows that left the
//       text area, in order, as they left it (the newest of them, once the
//       buffer is full)
//   console-readback RESULT_FILE prompt LINES [shrink]
//       LINES lines, then a raised error, whose report and key prompt end
//       the run as the program's own do; with shrink the console becomes
//       40 x 10 while the prompt waits, and the final line end must still
//       leave the cursor at the start of a blank row below the prompt, the
//       report in the window above it
//   console-readback RESULT_FILE prepare COLUMNS ROWS used|#|none [LEFT]
//       the console made as a user leaves it, for a run after it (the
//       result file is not written)
//   console-readback RESULT_FILE dump
//       the window, the cursor and every row of the buffer, into the file
//   console-readback RESULT_FILE modes
//       the console's input and output modes, one line added to the file
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/codePage437.h"
#include "platform/display.h"
#include "platform/hostPlatform.h"
#include "runtime/console.h"
#include "runtime/runtime.h"

namespace {

using namespace rovan;

constexpr std::string_view promptText = "Hit any key to return to system";

HANDLE consoleOutput() {
    static const HANDLE output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    return output;
}

CONSOLE_SCREEN_BUFFER_INFO bufferInfo() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(consoleOutput(), &info);
    return info;
}

// Rows of the screen buffer as text, trailing blanks dropped.
std::vector<std::wstring> bufferRows(SHORT first, SHORT count, SHORT width) {
    std::vector<std::wstring> rows;
    if (count <= 0) return rows;
    std::vector<CHAR_INFO> cells(static_cast<size_t>(count) * width);
    SMALL_RECT area{0, first, static_cast<SHORT>(width - 1), static_cast<SHORT>(first + count - 1)};
    if (!ReadConsoleOutputW(consoleOutput(), cells.data(), COORD{width, count}, COORD{0, 0}, &area)) return rows;
    for (SHORT row = 0; row < count; ++row) {
        std::wstring text;
        for (SHORT column = 0; column < width; ++column) text += cells[row * width + column].Char.UnicodeChar;
        text.erase(text.find_last_not_of(L' ') + 1);
        rows.push_back(text);
    }
    return rows;
}

std::wstring wide(std::string_view text) { return std::wstring(text.begin(), text.end()); }

std::string narrow(const std::wstring& text) {
    std::string bytes;
    for (wchar_t character : text) bytes += character < 128 ? static_cast<char>(character) : '?';
    return bytes;
}

// What the checks found, each difference one line.
struct Findings {
    int frames = 0;
    std::vector<std::string> problems;

    void report(const std::string& what) { problems.push_back("frame " + std::to_string(frames) + ": " + what); }

    void write(const std::string& file) const {
        std::ofstream out(file, std::ios::binary);
        out << frames << " frames looked at\n";
        for (const std::string& line : problems) out << line << "\n";
        out << (problems.empty() ? "agreed" : "differed") << "\n";
    }
};

// The window as it stands against the model: the model's cells in its top
// left part, and blanks (of the console's attribute at start) everywhere
// else, since the program's clear came first; the cursor at the output
// position, hidden or shown.
void compareWindow(const ConsoleState& console, WORD attribute, bool cursorShown, Findings& findings) {
    const Screen& model = console.screen;
    const CONSOLE_SCREEN_BUFFER_INFO now = bufferInfo();
    const SMALL_RECT& window = now.srWindow;
    const auto windowColumns = static_cast<unsigned>(window.Right - window.Left + 1);
    const auto windowRows = static_cast<unsigned>(window.Bottom - window.Top + 1);
    std::vector<CHAR_INFO> cells(static_cast<size_t>(windowRows) * windowColumns);
    SMALL_RECT area = window;
    if (!ReadConsoleOutputW(consoleOutput(), cells.data(),
                            COORD{static_cast<SHORT>(windowColumns), static_cast<SHORT>(windowRows)}, COORD{0, 0},
                            &area)) {
        findings.report("ReadConsoleOutputW failed, error " + std::to_string(GetLastError()));
        return;
    }
    int wrong = 0;
    for (unsigned row = 1; row <= windowRows; ++row) {
        for (unsigned column = 1; column <= windowColumns; ++column) {
            const CHAR_INFO& shown = cells[(row - 1) * windowColumns + (column - 1)];
            const bool inModel = row <= model.rows() && column <= model.columns();
            const uint8_t byte = inModel ? model.at(static_cast<uint8_t>(row), static_cast<uint8_t>(column)).byte : ' ';
            const auto expected = static_cast<wchar_t>(platform::codePage437[byte]);
            if (shown.Char.UnicodeChar == expected && shown.Attributes == attribute) continue;
            // The first few of a frame tell enough.
            if (++wrong <= 3) {
                char line[160];
                std::snprintf(line, sizeof line, "row %u column %u shows U+%04X attribute %u, %s %u", row, column,
                              static_cast<unsigned>(shown.Char.UnicodeChar), static_cast<unsigned>(shown.Attributes),
                              inModel ? "the model byte" : "outside the model, a blank", byte);
                findings.report(line);
            }
        }
    }
    if (wrong > 3) findings.report(std::to_string(wrong) + " cells differ in all");

    const unsigned column = std::min(console.column, console.screenWidth);
    if (now.dwCursorPosition.X != window.Left + static_cast<SHORT>(column) - 1 ||
        now.dwCursorPosition.Y != window.Top + static_cast<SHORT>(console.row) - 1) {
        findings.report("the cursor stands at " + std::to_string(now.dwCursorPosition.Y - window.Top + 1) + "," +
                        std::to_string(now.dwCursorPosition.X - window.Left + 1) + ", the output position is " +
                        std::to_string(console.row) + "," + std::to_string(column));
    }
    CONSOLE_CURSOR_INFO cursor{};
    GetConsoleCursorInfo(consoleOutput(), &cursor);
    if ((cursor.bVisible != FALSE) != cursorShown)
        findings.report(cursorShown ? "the cursor is hidden" : "the cursor is shown");
}

// The console display as it is, with a look at the console after each frame
// and at the end.
class WatchedDisplay final : public platform::Display {
public:
    WatchedDisplay(platform::Display& inner, std::function<void(bool ended)> look) : inner_(inner), look_(look) {}

    void begin(const platform::ShownFrame& shown) override { inner_.begin(shown); }
    void clear() override { inner_.clear(); }
    void scroll(uint8_t count) override { inner_.scroll(count); }
    void cells(uint8_t row, uint8_t column, const platform::ScreenCell* cells, size_t count) override {
        inner_.cells(row, column, cells, count);
    }
    void cursor(uint8_t row, uint8_t column, bool visible) override { inner_.cursor(row, column, visible); }
    void beep() override { inner_.beep(); }
    bool present() override {
        const bool kept = inner_.present();
        look_(false);
        return kept;
    }
    void end(uint8_t row, uint8_t column) override {
        inner_.end(row, column);
        look_(true);
    }

private:
    platform::Display& inner_;
    std::function<void(bool ended)> look_;
};

// The Windows platform as it is, but for the display it hands out, which is
// watched, and a key prompt that may first make the console smaller.
class WatchedPlatform final : public platform::Platform {
public:
    WatchedPlatform(platform::Platform& inner, std::function<void(bool ended)> look)
        : inner_(inner), look_(std::move(look)) {}

    bool shrinkAtPrompt = false;
    bool shrunk = false;

    platform::TerminalInfo openScreen() override {
        platform::TerminalInfo info = inner_.openScreen();
        if (info.display != nullptr) {
            watched_.emplace(*info.display, look_);
            info.display = &*watched_;
        }
        return info;
    }
    bool waitForKey() override {
        if (shrinkAtPrompt) {
            // The window first, so that the buffer is never smaller than it.
            const SMALL_RECT window{0, 0, 39, 9};
            SetConsoleWindowInfo(consoleOutput(), TRUE, &window);
            SetConsoleScreenBufferSize(consoleOutput(), COORD{40, 10});
            shrunk = true;
        }
        return inner_.waitForKey();
    }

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
    std::string_view lineEnd() override { return inner_.lineEnd(); }
    platform::CursorPosition askCursorPosition() override { return inner_.askCursorPosition(); }
    int64_t monotonicMilliseconds() override { return inner_.monotonicMilliseconds(); }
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
    platform::Fault truncateAt(int handle, int64_t position) override { return inner_.truncateAt(handle, position); }
    platform::Fault makeRaw(int handle) override { return inner_.makeRaw(handle); }
    void restoreDevice(int handle) override { inner_.restoreDevice(handle); }

private:
    platform::Platform& inner_;
    std::function<void(bool ended)> look_;
    std::optional<WatchedDisplay> watched_;
};

// Every cell of the window becomes an X, so that the clear has something
// to blank wherever it reaches.
void fillWindow() {
    const SMALL_RECT window = bufferInfo().srWindow;
    const COORD size{static_cast<SHORT>(window.Right - window.Left + 1),
                     static_cast<SHORT>(window.Bottom - window.Top + 1)};
    CHAR_INFO mark{};
    mark.Char.UnicodeChar = L'X';
    mark.Attributes = bufferInfo().wAttributes;
    const std::vector<CHAR_INFO> cells(static_cast<size_t>(size.X) * size.Y, mark);
    SMALL_RECT area = window;
    WriteConsoleOutputW(consoleOutput(), cells.data(), size, COORD{0, 0}, &area);
}

// Mostly printable text, with every other byte now and then (beeps, which
// must leave the screen as it is, among them); a form feed clears what the
// frames should compare, so few of them are kept.
std::string randomItem(std::mt19937& random) {
    std::string item(random() % 60, ' ');
    for (char& byte : item) {
        const unsigned pick = random() % 100;
        byte = static_cast<char>(pick < 85 ? 'a' + random() % 26 : random() % 256);
        if (byte == '\f' && random() % 8 != 0) byte = 'f';
    }
    return item;
}

void readBack(platform::Platform& host, Findings& findings) {
    fillWindow();
    const WORD attribute = bufferInfo().wAttributes;
    Runtime* running = nullptr;
    WatchedPlatform platform(host, [&](bool ended) {
        ++findings.frames;
        compareWindow(running->console, attribute, ended, findings);
    });
    Runtime runtime(platform);
    running = &runtime;
    startRuntime(runtime);
    std::mt19937 random(20250117);
    clearScreen(runtime);
    for (int itemNumber = 1; itemNumber <= 4000; ++itemNumber) {
        const std::string item = randomItem(random);
        if (random() % 3 == 0)
            printLastItem(runtime, item);
        else
            printItem(runtime, item);
        // Frames of their own come while output flows, once the interval
        // has passed (the pauses let it pass now and then); these come at
        // fixed points as well.
        if (itemNumber % 250 == 0) flushConsoleOutput(runtime);
        if (itemNumber % 80 == 0) Sleep(17);
    }
    endConsole(runtime);
    // Every flush and the end, at the least.
    if (findings.frames < 4000 / 250 + 1) findings.report("too few frames were looked at");
}

// The scrollback's lines, known in advance: "row n", every fifth one about
// 100 bytes long (it wraps onto a second row, which ends "end n"), every
// seventh one
// with its last three bytes overwritten through cursor-left bytes before
// its line end.
struct KnownLines {
    std::vector<std::string> items;
    std::vector<std::wstring> rows;  // as the screen shows them, in order

    KnownLines(int count, unsigned width) {
        for (int number = 1; number <= count; ++number) {
            std::string item = "row " + std::to_string(number);
            if (number % 5 == 0) {
                item += ' ';
                while (item.size() < 90) item += static_cast<char>('a' + item.size() % 26);
                item += " end " + std::to_string(number);
                rows.push_back(wide(std::string_view(item).substr(0, width)));
                rows.push_back(wide(std::string_view(item).substr(width)));
            } else if (number % 7 == 0) {
                item += " abcdef\x1d\x1d\x1dXYZ";
                rows.push_back(wide("row " + std::to_string(number) + " abcXYZ"));
            } else {
                rows.push_back(wide(item));
            }
            items.push_back(item);
        }
    }
};

void scrollback(platform::Platform& host, SHORT rowsOfBuffer, int lineCount, Findings& findings) {
    const CONSOLE_SCREEN_BUFFER_INFO atStart = bufferInfo();
    const SHORT width = static_cast<SHORT>(atStart.srWindow.Right - atStart.srWindow.Left + 1);
    if (!SetConsoleScreenBufferSize(consoleOutput(), COORD{width, rowsOfBuffer})) {
        findings.report("the buffer cannot be made " + std::to_string(rowsOfBuffer) + " rows tall");
        return;
    }
    const KnownLines lines(lineCount, static_cast<unsigned>(width));
    Runtime* running = nullptr;
    size_t mostGone = 0;
    WatchedPlatform platform(host, [&](bool ended) {
        ++findings.frames;
        const ConsoleState& console = running->console;
        compareWindow(console, atStart.wAttributes, ended, findings);
        // The rows gone from the screen: those before the one that row 1
        // now shows.
        std::wstring top;
        for (unsigned column = 1; column <= console.screen.columns(); ++column)
            top += static_cast<wchar_t>(console.screen.at(1, static_cast<uint8_t>(column)).byte);
        top.erase(top.find_last_not_of(L' ') + 1);
        const auto shownFirst = std::find(lines.rows.begin(), lines.rows.end(), top);
        const size_t gone = top.empty() ? 0 : static_cast<size_t>(shownFirst - lines.rows.begin());
        if (shownFirst == lines.rows.end() && !top.empty()) {
            findings.report("row 1 of the model is not a known row: " + narrow(top));
            return;
        }
        mostGone = std::max(mostGone, gone);
        // Every row that left, while the buffer has room; once it is full,
        // its oldest lines drop off one for each row that leaves, and the
        // window stands at the buffer's end.
        const CONSOLE_SCREEN_BUFFER_INFO now = bufferInfo();
        const auto windowRows = static_cast<size_t>(now.srWindow.Bottom - now.srWindow.Top + 1);
        const auto capacity = static_cast<size_t>(now.dwSize.Y) - windowRows;
        const auto kept = static_cast<size_t>(now.srWindow.Top);
        if (kept != std::min(gone, capacity)) {
            findings.report("the buffer holds " + std::to_string(kept) + " rows above the window, " +
                            std::to_string(gone) + " rows have left the screen");
            return;
        }
        const std::vector<std::wstring> above = bufferRows(0, now.srWindow.Top, now.dwSize.X);
        for (size_t index = 0; index < above.size(); ++index) {
            const std::wstring& expected = lines.rows[gone - kept + index];
            if (above[index] == expected) continue;
            findings.report("buffer row " + std::to_string(index + 1) + " holds [" + narrow(above[index]) +
                            "], not [" + narrow(expected) + "]");
            return;
        }
    });
    Runtime runtime(platform);
    running = &runtime;
    startRuntime(runtime);
    clearScreen(runtime);
    for (size_t index = 0; index < lines.items.size(); ++index) {
        printLastItem(runtime, lines.items[index]);
        // A pause now and then lets a frame come in the middle of the flow.
        if (index % 97 == 0) Sleep(17);
    }
    endConsole(runtime);
    // The listing must have gone past the window, and past a full buffer
    // when it is smaller than the listing.
    if (mostGone + 40 < lines.rows.size()) findings.report("only " + std::to_string(mostGone) + " rows left the screen");
}

[[noreturn]] void prompt(platform::Platform& host, int lineCount, bool shrink, const std::string& resultFile) {
    Findings findings;
    const WORD attribute = bufferInfo().wAttributes;
    Runtime* running = nullptr;
    WatchedPlatform* watched = nullptr;
    WatchedPlatform platform(host, [&](bool ended) {
        ++findings.frames;
        if (!watched->shrunk) compareWindow(running->console, attribute, ended, findings);
        if (!ended) return;
        // The line end after the key: the cursor at the start of a blank
        // row, the prompt on the row above.
        const CONSOLE_SCREEN_BUFFER_INFO now = bufferInfo();
        const std::vector<std::wstring> rows = bufferRows(0, now.dwSize.Y, now.dwSize.X);
        const SHORT row = now.dwCursorPosition.Y;
        if (now.dwCursorPosition.X != 0) findings.report("the cursor ends in column " + std::to_string(now.dwCursorPosition.X + 1));
        if (row >= static_cast<SHORT>(rows.size()) || !rows[row].empty())
            findings.report("the cursor's row holds [" + narrow(row < static_cast<SHORT>(rows.size()) ? rows[row] : L"") + "]");
        if (row < 1 || rows[row - 1] != wide(promptText))
            findings.report("the row above the cursor holds [" + narrow(row >= 1 ? rows[row - 1] : L"") + "]");
        // The report stays in view above the prompt, however short the
        // window has become.
        bool reportShown = false;
        for (SHORT shown = now.srWindow.Top; shown < row && shown <= now.srWindow.Bottom; ++shown)
            reportShown = reportShown || rows[shown].rfind(L"File not found", 0) == 0;
        if (!reportShown) findings.report("the window does not show the report");
        findings.write(resultFile);
    });
    watched = &platform;
    platform.shrinkAtPrompt = shrink;
    Runtime runtime(platform);
    running = &runtime;
    startRuntime(runtime);
    clearScreen(runtime);
    for (int line = 1; line <= lineCount; ++line) printLastItem(runtime, "line " + std::to_string(line));
    raiseError(runtime, errorCode::fileNotFound);
}

// A console as a user leaves it, for rovan.exe or type to run in next: a
// buffer of that many columns and rows, its lines filled by the console's
// own text output ("used": a line of earlier output in each row, "#": rows
// of #, "none": nothing), the window at the cursor as text leaves it, then
// scrolled to the right by LEFT columns.
void prepare(SHORT columns, SHORT rows, const std::string& fill, SHORT left) {
    const CONSOLE_SCREEN_BUFFER_INFO atStart = bufferInfo();
    const SHORT windowColumns = static_cast<SHORT>(atStart.srWindow.Right - atStart.srWindow.Left + 1);
    const SHORT windowRows = static_cast<SHORT>(atStart.srWindow.Bottom - atStart.srWindow.Top + 1);
    SetConsoleScreenBufferSize(consoleOutput(), COORD{columns, rows});
    std::wstring text;
    if (fill != "none") {
        for (SHORT row = 0; row + 1 < rows; ++row)
            text += (fill == "#" ? std::wstring(79, L'#') : L"old " + std::to_wstring(row)) + L"\r\n";
    }
    DWORD written = 0;
    if (!text.empty()) WriteConsoleW(consoleOutput(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    const SHORT top = bufferInfo().srWindow.Top;
    const SMALL_RECT window{left, top, static_cast<SHORT>(left + std::min(windowColumns, columns) - 1),
                            static_cast<SHORT>(top + std::min(windowRows, rows) - 1)};
    if (left > 0) SetConsoleWindowInfo(consoleOutput(), TRUE, &window);
}

// The console as it stands: the window, the cursor and the buffer's size on
// the first line, then each row of the buffer, trailing blanks dropped.
void dump(const std::string& file) {
    const CONSOLE_SCREEN_BUFFER_INFO now = bufferInfo();
    std::ofstream out(file, std::ios::binary);
    out << "window " << now.srWindow.Top << " " << now.srWindow.Bottom << " " << now.srWindow.Left << " cursor "
        << now.dwCursorPosition.Y << " " << now.dwCursorPosition.X << " buffer " << now.dwSize.Y << " "
        << now.dwSize.X << "\n";
    for (SHORT first = 0; first < now.dwSize.Y; first = static_cast<SHORT>(first + 100)) {
        const SHORT count = static_cast<SHORT>(std::min<int>(100, now.dwSize.Y - first));
        for (const std::wstring& row : bufferRows(first, count, now.dwSize.X)) out << narrow(row) << "\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    platform::Platform& host = platform::hostPlatform(argc, argv);
    // The platform hands the command tail over whole: its words, split here.
    std::vector<std::string> arguments;
    for (const std::string& tail : host.arguments()) {
        std::istringstream words(tail);
        for (std::string word; words >> word;) arguments.push_back(word);
    }
    const std::string resultFile = arguments.empty() ? std::string("readback.txt") : arguments.front();
    const std::string mode = arguments.size() >= 2 ? arguments[1] : std::string();

    if (mode == "prepare" && arguments.size() >= 5) {
        prepare(static_cast<SHORT>(std::stoi(arguments[2])), static_cast<SHORT>(std::stoi(arguments[3])), arguments[4],
                arguments.size() >= 6 ? static_cast<SHORT>(std::stoi(arguments[5])) : SHORT{0});
        return 0;
    }
    if (mode == "dump") {
        dump(resultFile);
        return 0;
    }
    if (mode == "modes") {
        DWORD input = 0;
        DWORD output = 0;
        GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &input);
        GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &output);
        std::ofstream(resultFile, std::ios::binary | std::ios::app)
            << "input " << input << " output " << output << "\n";
        return 0;
    }
    Findings findings;
    CONSOLE_SCREEN_BUFFER_INFO console{};
    if (consoleOutput() == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(consoleOutput(), &console)) {
        findings.report("no console to read back");
    } else if (mode == "prompt" && arguments.size() >= 3) {
        prompt(host, std::stoi(arguments[2]), arguments.size() >= 4 && arguments[3] == "shrink", resultFile);
    } else if (mode == "scrollback" && arguments.size() >= 4) {
        scrollback(host, static_cast<SHORT>(std::stoi(arguments[2])), std::stoi(arguments[3]), findings);
    } else {
        // A buffer taller than the window first, when asked: the window
        // then moves down it, and a bell must not move it elsewhere.
        if (mode == "tall" && arguments.size() >= 3) {
            const SHORT width = static_cast<SHORT>(console.srWindow.Right - console.srWindow.Left + 1);
            SetConsoleScreenBufferSize(consoleOutput(), COORD{width, static_cast<SHORT>(std::stoi(arguments[2]))});
        }
        readBack(host, findings);
    }
    findings.write(resultFile);
    return 0;
}
