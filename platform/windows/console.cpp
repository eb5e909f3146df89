// The screen and the keyboard on the Windows console: the console API
// behind the console display's narrow interface (consoleApi.h), the one
// console display of the process with the lock that the control handler's
// thread shares, the saved console modes, and the key prompt.
//
// Every console mode that the program changes is kept here, and all of them
// are put back on every way out.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/windows/consoleApi.h"
#include "platform/windows/consoleDisplay.h"
#include "platform/windows/internal.h"
#include "platform/hostPlatform.h"

namespace rovan::platform {

namespace windows {

namespace {

static_assert(processedOutput == ENABLE_PROCESSED_OUTPUT);
static_assert(sizeof(char16_t) == sizeof(wchar_t));

SMALL_RECT smallRect(const ConsoleRect& rect) {
    return SMALL_RECT{static_cast<SHORT>(rect.left), static_cast<SHORT>(rect.top), static_cast<SHORT>(rect.right),
                      static_cast<SHORT>(rect.bottom)};
}

CHAR_INFO charInfo(const ConsoleCell& cell) {
    CHAR_INFO info{};
    info.Char.UnicodeChar = static_cast<wchar_t>(cell.character);
    info.Attributes = cell.attributes;
    return info;
}

// The console API on one handle of a screen buffer.
class HandleConsole final : public ConsoleApi {
public:
    HANDLE handle = INVALID_HANDLE_VALUE;

    std::optional<ConsoleLayout> layout() override {
        CONSOLE_SCREEN_BUFFER_INFO buffer{};
        if (handle == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(handle, &buffer)) return std::nullopt;
        ConsoleLayout layout;
        layout.window = {buffer.srWindow.Left, buffer.srWindow.Top, buffer.srWindow.Right, buffer.srWindow.Bottom};
        layout.bufferColumns = buffer.dwSize.X;
        layout.bufferRows = buffer.dwSize.Y;
        layout.cursorColumn = buffer.dwCursorPosition.X;
        layout.cursorRow = buffer.dwCursorPosition.Y;
        layout.attributes = buffer.wAttributes;
        CONSOLE_CURSOR_INFO cursor{};
        layout.cursorSize = GetConsoleCursorInfo(handle, &cursor) ? cursor.dwSize : 0;
        return layout;
    }

    void writeCells(const ConsoleCell* cells, int columns, int rows, ConsoleRect area) override {
        cells_.resize(static_cast<size_t>(columns) * static_cast<size_t>(rows));
        std::transform(cells, cells + cells_.size(), cells_.begin(), charInfo);
        SMALL_RECT written = smallRect(area);
        WriteConsoleOutputW(handle, cells_.data(), COORD{static_cast<SHORT>(columns), static_cast<SHORT>(rows)},
                            COORD{0, 0}, &written);
    }

    void scroll(ConsoleRect moving, ConsoleRect clip, int column, int row, ConsoleCell fill) override {
        const SMALL_RECT from = smallRect(moving);
        const SMALL_RECT within = smallRect(clip);
        const CHAR_INFO with = charInfo(fill);
        ScrollConsoleScreenBufferW(handle, &from, &within, COORD{static_cast<SHORT>(column), static_cast<SHORT>(row)},
                                   &with);
    }

    void placeWindow(ConsoleRect window) override {
        const SMALL_RECT place = smallRect(window);
        SetConsoleWindowInfo(handle, TRUE, &place);
    }

    void placeCursor(int column, int row) override {
        SetConsoleCursorPosition(handle, COORD{static_cast<SHORT>(column), static_cast<SHORT>(row)});
    }

    void setCursor(unsigned size, bool visible) override {
        const CONSOLE_CURSOR_INFO info{static_cast<DWORD>(size), visible ? TRUE : FALSE};
        SetConsoleCursorInfo(handle, &info);
    }

    std::optional<uint32_t> outputMode() override {
        DWORD mode = 0;
        if (!GetConsoleMode(handle, &mode)) return std::nullopt;
        return static_cast<uint32_t>(mode);
    }

    void setOutputMode(uint32_t mode) override { SetConsoleMode(handle, static_cast<DWORD>(mode)); }

    TextWritten writeText(std::u16string_view text) override {
        DWORD written = 0;
        const auto length = static_cast<DWORD>(std::min<size_t>(text.size(), 0x4000));
        if (!WriteConsoleW(handle, reinterpret_cast<const wchar_t*>(text.data()), length, &written, nullptr))
            return TextWritten{faultFromError(GetLastError()), 0};
        return TextWritten{Fault::none, written};
    }

private:
    std::vector<CHAR_INFO> cells_;
};

// A console mode that the program changed, with the mode it had before. The
// entry keeps a handle of its own to the console, still valid after the
// channel's handle has closed.
struct SavedMode {
    HANDLE changed;  // the handle whose mode was changed, as its owner knows it
    HANDLE own;
    DWORD mode;
};

// The console as the program found it and as the display leaves it.
// Process-wide, since the control handler's thread puts it back.
struct ConsoleScreen {
    CRITICAL_SECTION lock;
    HandleConsole output;
    std::optional<ConsoleDisplay> display;
    ConsoleStart start;
    std::vector<SavedMode> savedModes;

    ConsoleScreen() { InitializeCriticalSection(&lock); }
};

ConsoleScreen& screen() {
    static ConsoleScreen state;
    return state;
}

class Locked {
public:
    explicit Locked(ConsoleScreen& state) : state_(state) { EnterCriticalSection(&state_.lock); }
    ~Locked() { LeaveCriticalSection(&state_.lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    ConsoleScreen& state_;
};

HANDLE openConsoleDevice(const wchar_t* name) {
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       0, nullptr);
}

// The standard handle when it is the console, else the console device
// itself.
HANDLE consoleHandle(DWORD standardHandle, const wchar_t* deviceName) {
    const HANDLE standard = GetStdHandle(standardHandle);
    return isConsoleHandle(standard) ? standard : openConsoleDevice(deviceName);
}

// The console display under the lock that the control handler's thread
// takes to put the console back.
class LockedDisplay final : public Display {
public:
    void begin(const ShownFrame& shown) override { call([&](ConsoleDisplay& display) { display.begin(shown); }); }
    void clear() override { call([](ConsoleDisplay& display) { display.clear(); }); }
    void scroll(uint8_t count) override { call([&](ConsoleDisplay& display) { display.scroll(count); }); }
    void cells(uint8_t row, uint8_t column, const ScreenCell* cells, size_t count) override {
        call([&](ConsoleDisplay& display) { display.cells(row, column, cells, count); });
    }
    void cursor(uint8_t row, uint8_t column, bool visible) override {
        call([&](ConsoleDisplay& display) { display.cursor(row, column, visible); });
    }
    void beep() override { call([](ConsoleDisplay& display) { display.beep(); }); }
    bool present() override {
        bool kept = true;
        call([&](ConsoleDisplay& display) { kept = display.present(); });
        return kept;
    }
    void end(uint8_t row, uint8_t column) override {
        call([&](ConsoleDisplay& display) { display.end(row, column); });
    }

private:
    template <typename Operation>
    static void call(Operation operation) {
        ConsoleScreen& state = screen();
        Locked locked(state);
        if (state.display) operation(*state.display);
    }
};

LockedDisplay lockedDisplay;

}  // namespace

HANDLE consoleOutput() {
    static const HANDLE handle = consoleHandle(STD_OUTPUT_HANDLE, L"CONOUT$");
    return handle;
}

HANDLE consoleInput() {
    static const HANDLE handle = consoleHandle(STD_INPUT_HANDLE, L"CONIN$");
    return handle;
}

bool isConsoleHandle(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_CHAR &&
           GetConsoleMode(handle, &mode) != 0;
}

Fault writeConsoleText(HANDLE stream, const uint8_t* bytes, size_t length) {
    const std::wstring text = wideFromOem(std::string_view(reinterpret_cast<const char*>(bytes), length));
    HandleConsole console;
    console.handle = stream;
    return writeAllText(console, std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

void saveConsoleMode(HANDLE handle, DWORD mode) {
    ConsoleScreen& state = screen();
    Locked locked(state);
    HANDLE own = nullptr;
    const HANDLE process = GetCurrentProcess();
    if (!DuplicateHandle(process, handle, process, &own, 0, FALSE, DUPLICATE_SAME_ACCESS)) own = nullptr;
    state.savedModes.push_back({handle, own, mode});
}

void restoreConsoleMode(HANDLE handle) {
    ConsoleScreen& state = screen();
    Locked locked(state);
    for (auto saved = state.savedModes.rbegin(); saved != state.savedModes.rend(); ++saved) {
        if (saved->changed != handle) continue;
        SetConsoleMode(handle, saved->mode);
        if (saved->own != nullptr) CloseHandle(saved->own);
        state.savedModes.erase(std::next(saved).base());
        return;
    }
}

void restoreConsoleForExit() noexcept {
    ConsoleScreen& state = screen();
    Locked locked(state);
    // Newest first: a mode saved on top of another change comes back
    // before the one that the program found.
    for (auto saved = state.savedModes.rbegin(); saved != state.savedModes.rend(); ++saved)
        if (saved->own != nullptr) SetConsoleMode(saved->own, saved->mode);
    state.savedModes.clear();
    if (state.display) state.display->restore();
}

}  // namespace windows

using windows::screen;

TerminalInfo HostPlatform::openScreen() {
    windows::ConsoleScreen& state = screen();
    windows::Locked locked(state);
    TerminalInfo info;
    state.output.handle = windows::consoleOutput();
    state.display.emplace(state.output);
    const std::optional<windows::ConsoleStart> start = state.display->open();
    if (!start) {
        state.display.reset();
        return info;
    }
    state.start = *start;
    info.display = &windows::lockedDisplay;
    info.columns = start->columns;
    info.rows = start->rows;
    return info;
}

// The screen buffer tells where the cursor stands: no query, no wait.
CursorPosition HostPlatform::askCursorPosition() {
    windows::ConsoleScreen& state = screen();
    windows::Locked locked(state);
    return CursorPosition{state.start.row, state.start.column};
}

int64_t HostPlatform::monotonicMilliseconds() { return static_cast<int64_t>(GetTickCount64()); }

namespace {

// Keys that make no keystroke of their own on a PC keyboard.
bool isModifierKey(WORD key) {
    switch (key) {
        case VK_SHIFT:
        case VK_CONTROL:
        case VK_MENU:
        case VK_CAPITAL:
        case VK_NUMLOCK:
        case VK_SCROLL:
        case VK_LWIN:
        case VK_RWIN: return true;
        default: return false;
    }
}

}  // namespace

// Nothing cuts the wait short on Windows: no stop, no continue.
bool HostPlatform::waitForKey() {
    const HANDLE input = windows::consoleInput();
    if (input != INVALID_HANDLE_VALUE) FlushConsoleInputBuffer(input);
    DWORD mode = 0;
    if (input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) return true;
    windows::saveConsoleMode(input, mode);
    // No line editing, no echo, and Ctrl-C is a key like any other.
    SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT));
    while (true) {
        INPUT_RECORD record{};
        DWORD count = 0;
        if (!ReadConsoleInputW(input, &record, 1, &count) || count == 0) break;
        if (record.EventType != KEY_EVENT) continue;
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        if (key.bKeyDown && !isModifierKey(key.wVirtualKeyCode)) break;
    }
    windows::restoreConsoleMode(input);
    return true;
}

}  // namespace rovan::platform
