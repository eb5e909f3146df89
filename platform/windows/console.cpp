// The screen and the keyboard on the Windows console.
//
// The display paints the console's cells with the console API: a frame's
// cells go into a grid of the window's size, and the rows that changed are
// written with one WriteConsoleOutputW; a scroll of the text area is one
// ScrollConsoleScreenBuffer; the cursor is placed and hidden or shown with
// SetConsoleCursorPosition and SetConsoleCursorInfo. Nothing is ever written
// as text for the console to interpret, so no byte of a file can act on it.
// Rows and columns are those of the console's window, 1-based.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/windows/internal.h"
#include "platform/codePage437.h"
#include "platform/windows/windowsPlatform.h"

namespace rovan::platform {

namespace windows {

namespace {

// The console as the program found it and as it stands now. Process-wide,
// since the control handler's thread puts it back.
struct ConsoleScreen {
    CRITICAL_SECTION lock;
    bool present = false;
    bool begun = false;
    bool finished = false;
    HANDLE output = INVALID_HANDLE_VALUE;
    SHORT left = 0;  // the window's place in the screen buffer
    SHORT top = 0;
    unsigned rows = 25;  // the model's part of the window, its top left
    unsigned columns = 80;
    unsigned windowRows = 25;  // the whole window, larger than the model's
    unsigned windowColumns = 80;  // part when it is over 254 x 255
    WORD attribute = 7;  // the console's normal text, which attribute 7 shows as
    CONSOLE_CURSOR_INFO cursorAtStart{};
    bool cursorHidden = false;

    // What the window shows, and which of its rows the next frame writes.
    std::vector<CHAR_INFO> cells;
    unsigned firstChanged = 0;  // 0: none
    unsigned lastChanged = 0;

    // The console's cursor; column columns + 1 is the pending wrap of text
    // written through writeConsoleText.
    unsigned row = 1;
    unsigned column = 1;
    bool frameCursorSet = false;
    unsigned frameRow = 1;
    unsigned frameColumn = 1;
    // Another writer's text came after the model's last cells.
    bool textSinceCells = false;

    // Every console mode that the program changed, oldest first: the key
    // prompt's input mode and the raw device channels' modes. One list, so
    // that every way out puts all of them back. Each keeps a handle of its
    // own to the console, valid after the channel's handle has closed.
    struct SavedMode {
        HANDLE changed;  // the handle whose mode was changed, as its owner knows it
        HANDLE own;
        DWORD mode;
    };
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

CHAR_INFO blankCell(const ConsoleScreen& state) {
    CHAR_INFO cell{};
    cell.Char.UnicodeChar = L' ';
    cell.Attributes = state.attribute;
    return cell;
}

CHAR_INFO& cellAt(ConsoleScreen& state, unsigned row, unsigned column) {
    return state.cells[(row - 1) * state.columns + (column - 1)];
}

void markChanged(ConsoleScreen& state, unsigned first, unsigned last) {
    if (state.firstChanged == 0) {
        state.firstChanged = first;
        state.lastChanged = last;
        return;
    }
    state.firstChanged = std::min(state.firstChanged, first);
    state.lastChanged = std::max(state.lastChanged, last);
}

// Every changed row, whole, in one write.
void writeChangedRows(ConsoleScreen& state) {
    if (state.firstChanged == 0) return;
    const unsigned first = state.firstChanged;
    const unsigned last = std::min(state.lastChanged, state.rows);
    state.firstChanged = 0;
    state.lastChanged = 0;
    if (first > last) return;
    const COORD size{static_cast<SHORT>(state.columns), static_cast<SHORT>(last - first + 1)};
    SMALL_RECT area{state.left, static_cast<SHORT>(state.top + first - 1),
                    static_cast<SHORT>(state.left + state.columns - 1), static_cast<SHORT>(state.top + last - 1)};
    WriteConsoleOutputW(state.output, &cellAt(state, first, 1), size, COORD{0, 0}, &area);
}

// The rows that scroll: the text area once the program owns the screen,
// the whole window before.
unsigned scrollBottom(const ConsoleScreen& state) { return state.begun && state.rows > 1 ? state.rows - 1 : state.rows; }

void scrollUp(ConsoleScreen& state, unsigned count) {
    const unsigned bottom = scrollBottom(state);
    count = std::min(count, bottom);
    if (count == 0) return;
    // What the frame has changed so far stands before the scroll.
    writeChangedRows(state);
    const auto rowBegin = [&state](unsigned number) {
        return state.cells.begin() + static_cast<std::ptrdiff_t>((number - 1) * state.columns);
    };
    std::copy(rowBegin(1 + count), rowBegin(bottom + 1), rowBegin(1));
    std::fill(rowBegin(bottom + 1 - count), rowBegin(bottom + 1), blankCell(state));
    const CHAR_INFO fill = blankCell(state);
    const SHORT right = static_cast<SHORT>(state.left + state.columns - 1);
    const SHORT top = state.top;
    const SHORT lowest = static_cast<SHORT>(state.top + bottom - 1);
    if (count < bottom) {
        const SMALL_RECT moved{state.left, static_cast<SHORT>(top + count), right, lowest};
        const SMALL_RECT clip{state.left, top, right, lowest};
        ScrollConsoleScreenBuffer(state.output, &moved, &clip, COORD{state.left, top}, &fill);
    } else {
        markChanged(state, 1, bottom);
    }
    markChanged(state, bottom + 1 - count, bottom);
}

void setCursorShown(ConsoleScreen& state, bool shown) {
    CONSOLE_CURSOR_INFO info = state.cursorAtStart;
    if (info.dwSize == 0) info.dwSize = 25;
    info.bVisible = shown ? TRUE : FALSE;
    SetConsoleCursorInfo(state.output, &info);
    state.cursorHidden = !shown;
}

void placeCursor(ConsoleScreen& state) {
    const unsigned column = std::min(state.column, state.columns);
    SetConsoleCursorPosition(state.output, COORD{static_cast<SHORT>(state.left + column - 1),
                                                  static_cast<SHORT>(state.top + state.row - 1)});
}

void lineFeed(ConsoleScreen& state) {
    if (state.row == scrollBottom(state)) {
        scrollUp(state, 1);
    } else if (state.row < state.rows) {
        ++state.row;
    }
}

// The console's own bell: byte 7 written to its output, which a console
// sounds (and Wine's hands to the terminal it runs on) without moving the
// cursor. Only processed output makes byte 7 the bell rather than a glyph.
void soundBell(ConsoleScreen& state) {
    DWORD mode = 0;
    if (!GetConsoleMode(state.output, &mode)) return;
    const bool processed = (mode & ENABLE_PROCESSED_OUTPUT) != 0;
    if (!processed) SetConsoleMode(state.output, mode | ENABLE_PROCESSED_OUTPUT);
    DWORD written = 0;
    WriteConsoleW(state.output, L"\a", 1, &written, nullptr);
    if (!processed) SetConsoleMode(state.output, mode);
}

// The window's cells outside the model's part (right of its columns, below
// its rows) become blanks: a clear blanks the whole window, as a terminal's
// does, though the model shows only in its top left part.
void blankOutsideModel(ConsoleScreen& state) {
    const auto blankBlock = [&state](unsigned firstRow, unsigned firstColumn, unsigned rows, unsigned columns) {
        if (rows == 0 || columns == 0) return;
        const std::vector<CHAR_INFO> blanks(static_cast<size_t>(rows) * columns, blankCell(state));
        SMALL_RECT area{static_cast<SHORT>(state.left + firstColumn - 1), static_cast<SHORT>(state.top + firstRow - 1),
                        static_cast<SHORT>(state.left + firstColumn + columns - 2),
                        static_cast<SHORT>(state.top + firstRow + rows - 2)};
        WriteConsoleOutputW(state.output, blanks.data(), COORD{static_cast<SHORT>(columns), static_cast<SHORT>(rows)},
                            COORD{0, 0}, &area);
    };
    blankBlock(1, state.columns + 1, std::min(state.rows, state.windowRows), state.windowColumns - state.columns);
    blankBlock(state.rows + 1, 1, state.windowRows - state.rows, state.windowColumns);
}

// The three control bytes that the program's own output holds: a carriage
// return, a line feed and the beep. False for any other byte.
bool lineControl(ConsoleScreen& state, uint8_t byte) {
    switch (byte) {
        case '\r': state.column = 1; return true;
        case '\n': lineFeed(state); return true;
        case 0x07: soundBell(state); return true;
        default: return false;
    }
}

// Code page 437's glyph for a byte of the report or the prompt.
wchar_t glyphOf437(uint8_t byte) { return static_cast<wchar_t>(codePage437[byte]); }

// The standard handle when it is the console, else the console device
// itself.
HANDLE consoleHandle(DWORD standardHandle, const wchar_t* deviceName) {
    const HANDLE standard = GetStdHandle(standardHandle);
    return isConsoleHandle(standard) ? standard : openConsoleDevice(deviceName);
}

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

void writeConsoleText(HANDLE stream, const uint8_t* bytes, size_t length) {
    ConsoleScreen& state = screen();
    Locked locked(state);
    if (!state.present) {
        // Written before the screen was opened (the NO87 line): the console
        // interprets plain text itself, and nothing is drawn there yet.
        DWORD written = 0;
        const std::wstring text = wideFromOem(std::string_view(reinterpret_cast<const char*>(bytes), length));
        WriteConsoleW(stream, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    state.textSinceCells = true;
    for (size_t index = 0; index < length; ++index) {
        const uint8_t byte = bytes[index];
        if (lineControl(state, byte)) continue;
        if (state.column > state.columns) {
            state.column = 1;
            lineFeed(state);
        }
        CHAR_INFO& cell = cellAt(state, state.row, state.column);
        cell.Char.UnicodeChar = glyphOf437(byte);
        cell.Attributes = state.attribute;
        markChanged(state, state.row, state.row);
        ++state.column;
    }
    writeChangedRows(state);
    placeCursor(state);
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
    if (!state.present || !state.begun || state.finished) return;
    writeChangedRows(state);
    placeCursor(state);
    if (state.cursorHidden) setCursorShown(state, true);
}

}  // namespace windows

using windows::screen;

TerminalInfo WindowsPlatform::openScreen() {
    windows::ConsoleScreen& state = screen();
    windows::Locked locked(state);
    TerminalInfo info;
    info.utf8 = true;  // the glyphs reach the console as UTF-16 in any case
    state.output = windows::consoleOutput();
    CONSOLE_SCREEN_BUFFER_INFO buffer{};
    if (state.output == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(state.output, &buffer)) return info;

    // The model has at most 254 columns and 255 rows; a larger window is
    // shown in its top left part.
    const int columns = buffer.srWindow.Right - buffer.srWindow.Left + 1;
    const int rows = buffer.srWindow.Bottom - buffer.srWindow.Top + 1;
    state.columns = static_cast<unsigned>(std::clamp(columns, 1, 254));
    state.rows = static_cast<unsigned>(std::clamp(rows, 2, 255));
    state.windowColumns = static_cast<unsigned>(std::max(columns, 1));
    state.windowRows = static_cast<unsigned>(std::max(rows, 1));
    state.left = buffer.srWindow.Left;
    state.top = buffer.srWindow.Top;
    state.attribute = buffer.wAttributes;
    GetConsoleCursorInfo(state.output, &state.cursorAtStart);
    state.cells.assign(state.rows * state.columns, windows::blankCell(state));
    // The start position, which askCursorPosition hands over.
    state.row = static_cast<unsigned>(std::clamp(buffer.dwCursorPosition.Y - buffer.srWindow.Top + 1, 1, rows));
    state.column =
        static_cast<unsigned>(std::clamp(buffer.dwCursorPosition.X - buffer.srWindow.Left + 1, 1, columns));
    state.row = std::min(state.row, state.rows);
    state.column = std::min(state.column, state.columns);
    // Read back the window as it stands, so that a frame that writes whole
    // rows keeps what it does not change.
    const COORD size{static_cast<SHORT>(state.columns), static_cast<SHORT>(state.rows)};
    SMALL_RECT area{state.left, state.top, static_cast<SHORT>(state.left + state.columns - 1),
                    static_cast<SHORT>(state.top + state.rows - 1)};
    ReadConsoleOutputW(state.output, state.cells.data(), size, COORD{0, 0}, &area);
    state.present = true;

    info.present = true;
    info.columns = static_cast<uint8_t>(state.columns);
    info.rows = static_cast<uint8_t>(state.rows);
    return info;
}

// The screen buffer tells where the cursor stands: no query, no wait.
CursorPosition WindowsPlatform::askCursorPosition() {
    windows::ConsoleScreen& state = screen();
    windows::Locked locked(state);
    return CursorPosition{static_cast<uint8_t>(state.row), static_cast<uint8_t>(state.column)};
}

void WindowsPlatform::beginDisplay() {
    windows::ConsoleScreen& state = screen();
    windows::Locked locked(state);
    if (!state.present || state.begun) return;
    state.begun = true;
    windows::setCursorShown(state, false);
}

void WindowsPlatform::clearDisplay() {
    windows::ConsoleScreen& state = screen();
    windows::Locked locked(state);
    if (!state.begun) return;
    std::fill(state.cells.begin(), state.cells.end(), windows::blankCell(state));
    windows::markChanged(state, 1, state.rows);
    windows::blankOutsideModel(state);
    state.textSinceCells = false;
}

void WindowsPlatform::scrollDisplay(uint8_t count) {
    windows::ConsoleScreen& state = screen();
    windows::Locked locked(state);
    if (!state.begun) return;
    windows::scrollUp(state, count);
    state.textSinceCells = false;
}

void WindowsPlatform::showCells(uint8_t row, uint8_t column, const ScreenCell* cells, size_t count) {
    windows::ConsoleScreen& state = screen();
    windows::Locked locked(state);
    if (!state.begun || row < 1 || row > state.rows || column < 1 || column > state.columns) return;
    count = std::min<size_t>(count, state.columns - column + 1u);
    for (size_t index = 0; index < count; ++index) {
        CHAR_INFO& cell = windows::cellAt(state, row, column + static_cast<unsigned>(index));
        cell.Char.UnicodeChar = static_cast<wchar_t>(codePage437[cells[index].byte]);
        cell.Attributes = state.attribute;
    }
    windows::markChanged(state, row, row);
    state.textSinceCells = false;
}

void WindowsPlatform::placeDisplayCursor(uint8_t row, uint8_t column, bool) {
    windows::ConsoleScreen& state = screen();
    windows::Locked locked(state);
    state.frameCursorSet = true;
    state.frameRow = std::clamp<unsigned>(row, 1, state.rows);
    state.frameColumn = std::clamp<unsigned>(column, 1, state.columns);
}

void WindowsPlatform::beep() {
    windows::ConsoleScreen& state = screen();
    windows::Locked locked(state);
    if (state.begun && !state.finished) windows::soundBell(state);
}

void WindowsPlatform::presentFrame() {
    windows::ConsoleScreen& state = screen();
    windows::Locked locked(state);
    if (!state.begun || state.finished) return;
    windows::writeChangedRows(state);
    // After the report or the prompt with nothing of the model's own since,
    // the cursor stays where that text ended.
    if (state.frameCursorSet && !state.textSinceCells) {
        state.row = state.frameRow;
        state.column = state.frameColumn;
    }
    state.frameCursorSet = false;
    windows::placeCursor(state);
}

void WindowsPlatform::endDisplay(uint8_t row, uint8_t column) {
    windows::ConsoleScreen& state = screen();
    windows::Locked locked(state);
    if (!state.begun || state.finished) return;
    windows::writeChangedRows(state);
    state.finished = true;
    state.row = std::clamp<unsigned>(row, 1, state.rows);
    state.column = std::clamp<unsigned>(column, 1, state.columns);
    windows::placeCursor(state);
    windows::setCursorShown(state, true);
}

int64_t WindowsPlatform::monotonicMilliseconds() { return static_cast<int64_t>(GetTickCount64()); }

// Windows stops no console program the way job control does: nothing holds
// a stop back.
void WindowsPlatform::holdStops() {}
void WindowsPlatform::releaseStops() {}

void WindowsPlatform::discardTypedKeys() {
    const HANDLE input = windows::consoleInput();
    if (input != INVALID_HANDLE_VALUE) FlushConsoleInputBuffer(input);
}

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

void WindowsPlatform::waitForKey() {
    const HANDLE input = windows::consoleInput();
    DWORD mode = 0;
    if (input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) return;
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
}

}  // namespace rovan::platform
