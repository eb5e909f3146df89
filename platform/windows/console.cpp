// The screen and the keyboard on the Windows console.
//
// The console display paints the renderer's frames with the console API:
// cells with WriteConsoleOutputW, a scroll of the text area with
// ScrollConsoleScreenBuffer, the cursor with SetConsoleCursorPosition and
// SetConsoleCursorInfo. Nothing is ever written as text for the console to
// interpret, so no byte of a file can act on it. Rows and columns are those
// of the console's window, 1-based; the model stands in its top left part.
//
// When the screen buffer is taller than the window, rows that leave the top
// of the text area stay in the buffer above the window, as the console
// keeps the lines of type: the window moves down the buffer, and once it
// stands at the buffer's end the whole buffer above the text area's bottom
// moves up instead, its oldest lines dropping off.
//
// Every console mode that the program changes is kept here, and all of them
// are put back on every way out.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/codePage437.h"
#include "platform/display.h"
#include "platform/windows/internal.h"
#include "platform/hostPlatform.h"

namespace rovan::platform {

namespace windows {

namespace {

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
    HANDLE output = INVALID_HANDLE_VALUE;
    bool opened = false;
    bool begun = false;
    bool finished = false;

    // The model's size, fixed at start, and the window as it stands: its
    // place in the screen buffer (top moves down as rows go to the
    // scrollback), its size, and the buffer's.
    unsigned rows = 25;
    unsigned columns = 80;
    SHORT left = 0;
    SHORT top = 0;
    unsigned windowRows = 25;
    unsigned windowColumns = 80;
    unsigned bufferRows = 25;
    unsigned bufferColumns = 80;
    // Window rows above the model's first one: nonzero only after the
    // window has become shorter than the model, whose bottom then stands at
    // the window's bottom, as the console keeps the cursor's rows in view.
    unsigned hiddenRows = 0;
    WORD attribute = 7;  // the console's normal text, which attribute 7 shows as
    CONSOLE_CURSOR_INFO cursorAtStart{};
    bool cursorHidden = false;
    unsigned startRow = 1;
    unsigned startColumn = 1;

    // What the renderer has shown, lent at begin: read only to paint the
    // window again whole after it changed size.
    const ShownFrame* shown = nullptr;
    // The scrolls of the text area since the last frame, not yet carried
    // out, and the rows that came in at its bottom with them, oldest first,
    // the window's width each: blank rows and the cells written into them
    // since. They go out joined, at the next frame, in a few calls (one
    // scroll, one write), since each call to the console is slow; rows of
    // the screen that were there before are written at once. This is not a
    // copy of the screen: it holds only rows that the console has not been
    // given yet, and is empty after each frame.
    unsigned pendingScroll = 0;
    std::vector<CHAR_INFO> incoming;
    unsigned cursorRow = 1;
    unsigned cursorColumn = 1;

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

CHAR_INFO consoleCell(const ConsoleScreen& state, wchar_t character) {
    CHAR_INFO cell{};
    cell.Char.UnicodeChar = character;
    cell.Attributes = state.attribute;
    return cell;
}

CHAR_INFO blankCell(const ConsoleScreen& state) { return consoleCell(state, L' '); }

CHAR_INFO consoleCell(const ConsoleScreen& state, const ScreenCell& cell) {
    return consoleCell(state, static_cast<wchar_t>(codePage437[cell.byte]));
}

// --- Where the model stands in the window -----------------------------------

unsigned textAreaRows(const ConsoleScreen& state) { return state.rows - 1; }

// The window's bottom row of the text area, counted from the window's top.
unsigned textBottomInWindow(const ConsoleScreen& state) {
    return textAreaRows(state) > state.hiddenRows ? textAreaRows(state) - state.hiddenRows : 0;
}

// Rows kept above the window: only in a buffer taller than the window.
bool keepsScrollback(const ConsoleScreen& state) { return state.bufferRows > state.windowRows; }

void takeGeometry(ConsoleScreen& state, const CONSOLE_SCREEN_BUFFER_INFO& buffer) {
    state.left = buffer.srWindow.Left;
    state.top = buffer.srWindow.Top;
    state.windowRows = static_cast<unsigned>(std::max(buffer.srWindow.Bottom - buffer.srWindow.Top + 1, 1));
    state.windowColumns = static_cast<unsigned>(std::max(buffer.srWindow.Right - buffer.srWindow.Left + 1, 1));
    state.bufferRows = static_cast<unsigned>(std::max<SHORT>(buffer.dwSize.Y, 1));
    state.bufferColumns = static_cast<unsigned>(std::max<SHORT>(buffer.dwSize.X, 1));
    state.hiddenRows = state.rows > state.windowRows ? state.rows - state.windowRows : 0;
}

// --- Painting ---------------------------------------------------------------

// Writes cells of the console's look over a block of the window: rows from
// the buffer row on, columns from the window column on.
void writeBlock(const ConsoleScreen& state, SHORT bufferRow, unsigned column, const CHAR_INFO* cells,
                unsigned rowCount, unsigned columnCount) {
    if (rowCount == 0 || columnCount == 0) return;
    SMALL_RECT area{static_cast<SHORT>(state.left + column - 1), bufferRow,
                    static_cast<SHORT>(state.left + column + columnCount - 2),
                    static_cast<SHORT>(bufferRow + rowCount - 1)};
    WriteConsoleOutputW(state.output, cells, COORD{static_cast<SHORT>(columnCount), static_cast<SHORT>(rowCount)},
                        COORD{0, 0}, &area);
}

// Every cell of the window becomes a blank: also the cells outside the
// model's part of a window larger than 254 x 255, as a terminal's clear
// blanks its whole screen. What the buffer keeps above the window stays.
void blankWindow(const ConsoleScreen& state) {
    const std::vector<CHAR_INFO> blanks(static_cast<size_t>(state.windowRows) * state.windowColumns, blankCell(state));
    writeBlock(state, state.top, 1, blanks.data(), state.windowRows, state.windowColumns);
}

// Scrolls gathered before a frame goes out: past this many rows, the
// rows gathered so far go out at once.
constexpr unsigned mostIncomingRows = 512;

// One run of the model's cells at a row of the window as the console has it
// now: until the gathered scrolls go out, a row of the text area stands that
// many rows lower there than in the model.
void writeRun(const ConsoleScreen& state, unsigned windowRow, unsigned column, const ScreenCell* cells,
              size_t count) {
    if (windowRow < 1 || windowRow > state.windowRows || column > state.windowColumns) return;
    count = std::min<size_t>(count, state.windowColumns - column + 1);
    std::vector<CHAR_INFO> run(count);
    for (size_t index = 0; index < count; ++index) run[index] = consoleCell(state, cells[index]);
    writeBlock(state, static_cast<SHORT>(state.top + windowRow - 1), column, run.data(), 1,
               static_cast<unsigned>(count));
}

// Moves the window down the buffer by a number of rows (up when negative),
// carrying the rows under the text area (the last row, and the window's rows
// beyond the model) with it.
void moveWindow(ConsoleScreen& state, int rows) {
    const unsigned bottom = textBottomInWindow(state);
    if (state.windowRows > bottom) {
        const CHAR_INFO fill = blankCell(state);
        const SMALL_RECT under{0, static_cast<SHORT>(state.top + bottom), static_cast<SHORT>(state.bufferColumns - 1),
                               static_cast<SHORT>(state.top + state.windowRows - 1)};
        ScrollConsoleScreenBufferW(state.output, &under, nullptr,
                                   COORD{0, static_cast<SHORT>(state.top + static_cast<int>(bottom) + rows)}, &fill);
    }
    state.top = static_cast<SHORT>(state.top + rows);
    const SMALL_RECT window{state.left, state.top, static_cast<SHORT>(state.left + state.windowColumns - 1),
                            static_cast<SHORT>(state.top + state.windowRows - 1)};
    SetConsoleWindowInfo(state.output, TRUE, &window);
}

// The gathered scrolls, then the rows that came in with them. With a
// scrollback the rows that leave the top of the text area stay in the
// buffer above the window: the window moves down while the buffer has rows
// below it; after that, everything in the buffer above the text area's
// bottom moves up, the oldest lines dropping off its top (a quarter of the
// buffer at a time, see below). Without one, the text area's rows move up
// within the window, as the top of the buffer is the top of the window.
// Either way the rows that came in are then written in one block over the
// rows at the text area's bottom, and those of them that have left already
// over the scrollback's last lines, in order.
void writeIncoming(ConsoleScreen& state) {
    const unsigned count = state.pendingScroll;
    state.pendingScroll = 0;
    const unsigned bottom = textBottomInWindow(state);
    if (count == 0 || bottom == 0) {
        state.incoming.clear();
        return;
    }
    const CHAR_INFO fill = blankCell(state);
    const SHORT right = static_cast<SHORT>(state.bufferColumns - 1);
    const int below = static_cast<int>(state.bufferRows) - (state.top + static_cast<int>(state.windowRows));
    const unsigned moved =
        keepsScrollback(state) ? std::min<unsigned>(count, static_cast<unsigned>(std::max(below, 0))) : 0;
    if (moved > 0) moveWindow(state, static_cast<int>(moved));
    const unsigned rest = count - moved;
    // At the buffer's end, a quarter of its lines drop off at once and the
    // window moves up by as much, so that the frames after it move the
    // window again: the buffer's lines moving up cost far more than the
    // window's moving down.
    const unsigned slack =
        rest > 0 && keepsScrollback(state) ? std::min<unsigned>(state.top, std::max(state.bufferRows / 4, 1u)) : 0;
    SHORT lowest = static_cast<SHORT>(state.top + bottom - 1);
    const SHORT regionTop = keepsScrollback(state) ? 0 : state.top;
    const auto regionRows = static_cast<unsigned>(lowest - regionTop + 1);
    if (rest > 0 && rest + slack < regionRows) {
        const SMALL_RECT moving{0, static_cast<SHORT>(regionTop + rest + slack), right, lowest};
        const SMALL_RECT clip{0, regionTop, right, lowest};
        ScrollConsoleScreenBufferW(state.output, &moving, &clip, COORD{0, regionTop}, &fill);
    }
    if (slack > 0) {
        moveWindow(state, -static_cast<int>(slack));
        lowest = static_cast<SHORT>(state.top + bottom - 1);
    }
    const unsigned written = std::min<unsigned>(count, static_cast<unsigned>(lowest - regionTop + 1));
    const CHAR_INFO* first = state.incoming.data() + static_cast<size_t>(count - written) * state.windowColumns;
    writeBlock(state, static_cast<SHORT>(lowest - written + 1), 1, first, written, state.windowColumns);
    state.incoming.clear();
}

// The whole model again, as the frame shown holds it, over a blank window;
// cells whose look the program does not know stay blank.
void repaint(ConsoleScreen& state) {
    state.pendingScroll = 0;
    state.incoming.clear();
    blankWindow(state);
    for (unsigned row = state.hiddenRows + 1; row <= state.rows; ++row) {
        const ScreenCell* cells = state.shown->row(static_cast<uint8_t>(row));
        unsigned column = 1;
        while (column <= state.columns) {
            if (cells[column - 1].attribute == 0) {
                ++column;
                continue;
            }
            unsigned end = column;
            while (end < state.columns && cells[end].attribute != 0) ++end;
            writeRun(state, row - state.hiddenRows, column, cells + column - 1, end - column + 1);
            column = end + 1;
        }
    }
}

void setCursorShown(ConsoleScreen& state, bool shown) {
    CONSOLE_CURSOR_INFO info = state.cursorAtStart;
    if (info.dwSize == 0) info.dwSize = 25;
    info.bVisible = shown ? TRUE : FALSE;
    SetConsoleCursorInfo(state.output, &info);
    state.cursorHidden = !shown;
}

// The cursor at a model position, within the window: after the window has
// become smaller than the model, on its nearest cell.
void placeCursor(const ConsoleScreen& state, unsigned row, unsigned column) {
    const unsigned windowRow = std::clamp<unsigned>(row > state.hiddenRows ? row - state.hiddenRows : 1, 1,
                                                    state.windowRows);
    const unsigned windowColumn = std::clamp<unsigned>(column, 1, std::min(state.columns, state.windowColumns));
    SetConsoleCursorPosition(state.output, COORD{static_cast<SHORT>(state.left + windowColumn - 1),
                                                  static_cast<SHORT>(state.top + windowRow - 1)});
}

// A window whose size changed since the last frame (the user made it
// smaller at the key prompt, say) is taken as it now stands, and the model
// is painted into it again whole, so that the line end of the last frame
// still starts a row of the window's own. The rows gathered for the
// scrollback in that frame are dropped. True when it did so.
bool followWindow(ConsoleScreen& state) {
    CONSOLE_SCREEN_BUFFER_INFO buffer{};
    if (!GetConsoleScreenBufferInfo(state.output, &buffer)) return false;
    const auto windowRows = static_cast<unsigned>(buffer.srWindow.Bottom - buffer.srWindow.Top + 1);
    const auto windowColumns = static_cast<unsigned>(buffer.srWindow.Right - buffer.srWindow.Left + 1);
    if (windowRows == state.windowRows && windowColumns == state.windowColumns &&
        static_cast<unsigned>(buffer.dwSize.Y) == state.bufferRows &&
        static_cast<unsigned>(buffer.dwSize.X) == state.bufferColumns)
        return false;
    takeGeometry(state, buffer);
    repaint(state);
    return true;
}

// The console's own bell: byte 7 written to its output, which a console
// sounds without moving the cursor. Only processed output makes byte 7 the
// bell rather than a glyph.
void soundBell(const ConsoleScreen& state) {
    DWORD mode = 0;
    if (!GetConsoleMode(state.output, &mode)) return;
    const bool processed = (mode & ENABLE_PROCESSED_OUTPUT) != 0;
    if (!processed) SetConsoleMode(state.output, mode | ENABLE_PROCESSED_OUTPUT);
    DWORD written = 0;
    WriteConsoleW(state.output, L"\a", 1, &written, nullptr);
    if (!processed) SetConsoleMode(state.output, mode);
}

// --- The display --------------------------------------------------------------

class ConsoleDisplay final : public Display {
public:
    void begin(const ShownFrame& shown) override {
        ConsoleScreen& state = screen();
        Locked locked(state);
        if (!state.opened || state.begun) return;
        state.begun = true;
        state.shown = &shown;
        setCursorShown(state, false);
    }

    // What left the text area before the clear goes to the scrollback first.
    void clear() override {
        ConsoleScreen& state = screen();
        Locked locked(state);
        if (!drawing(state)) return;
        writeIncoming(state);
        blankWindow(state);
    }

    void scroll(uint8_t count) override {
        ConsoleScreen& state = screen();
        Locked locked(state);
        if (!drawing(state)) return;
        state.pendingScroll += count;
        state.incoming.resize(static_cast<size_t>(state.pendingScroll) * state.windowColumns, blankCell(state));
        // Without a scrollback only the rows that still stand in the text
        // area matter: a scroll by its height or more replaces all of it.
        const unsigned bottom = textBottomInWindow(state);
        if (!keepsScrollback(state) && state.pendingScroll > bottom) {
            const size_t gone = static_cast<size_t>(state.pendingScroll - bottom) * state.windowColumns;
            state.incoming.erase(state.incoming.begin(), state.incoming.begin() + static_cast<std::ptrdiff_t>(gone));
            state.pendingScroll = bottom;
        }
        if (state.pendingScroll >= mostIncomingRows) writeIncoming(state);
    }

    void cells(uint8_t row, uint8_t column, const ScreenCell* cells, size_t count) override {
        ConsoleScreen& state = screen();
        Locked locked(state);
        if (!drawing(state) || count == 0 || row <= state.hiddenRows || column < 1) return;
        const unsigned windowRow = row - state.hiddenRows;
        const unsigned bottom = textBottomInWindow(state);
        const unsigned incomingShown = std::min(state.pendingScroll, bottom);
        if (row > textAreaRows(state) || windowRow <= bottom - incomingShown) {
            // A row that the console has: the last row, or a row of the
            // text area from before the gathered scrolls, which has not
            // moved up yet.
            const unsigned shift = row > textAreaRows(state) ? 0 : state.pendingScroll;
            writeRun(state, windowRow + shift, column, cells, count);
            return;
        }
        if (column > state.windowColumns) return;
        count = std::min<size_t>(count, state.windowColumns - column + 1);
        CHAR_INFO* target = state.incoming.data() +
                            static_cast<size_t>(state.pendingScroll - (bottom - windowRow) - 1) * state.windowColumns +
                            (column - 1);
        for (size_t index = 0; index < count; ++index) target[index] = consoleCell(state, cells[index]);
    }

    void cursor(uint8_t row, uint8_t column, bool) override {
        ConsoleScreen& state = screen();
        Locked locked(state);
        noteCursor(state, row, column);
    }

    void beep() override {
        ConsoleScreen& state = screen();
        Locked locked(state);
        if (drawing(state)) soundBell(state);
    }

    // Nothing stops a console program behind its back: what was shown is
    // still there.
    bool present() override {
        ConsoleScreen& state = screen();
        Locked locked(state);
        if (!drawing(state)) return true;
        if (!followWindow(state)) writeIncoming(state);
        placeCursor(state, state.cursorRow, state.cursorColumn);
        return true;
    }

    void end(uint8_t row, uint8_t column) override {
        ConsoleScreen& state = screen();
        Locked locked(state);
        if (!drawing(state)) return;
        if (!followWindow(state)) writeIncoming(state);
        state.finished = true;
        noteCursor(state, row, column);
        placeCursor(state, state.cursorRow, state.cursorColumn);
        setCursorShown(state, true);
    }

private:
    static bool drawing(const ConsoleScreen& state) { return state.begun && !state.finished; }
    static void noteCursor(ConsoleScreen& state, unsigned row, unsigned column) {
        state.cursorRow = std::clamp<unsigned>(row, 1, state.rows);
        state.cursorColumn = std::clamp<unsigned>(column, 1, state.columns);
    }
};

ConsoleDisplay consoleDisplay;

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
    DWORD written = 0;
    const std::wstring text = wideFromOem(std::string_view(reinterpret_cast<const char*>(bytes), length));
    WriteConsoleW(stream, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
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
    if (!state.begun || state.finished) return;
    state.finished = true;
    placeCursor(state, state.cursorRow, state.cursorColumn);
    if (state.cursorHidden) setCursorShown(state, true);
}

}  // namespace windows

using windows::screen;

TerminalInfo HostPlatform::openScreen() {
    windows::ConsoleScreen& state = screen();
    windows::Locked locked(state);
    TerminalInfo info;
    state.output = windows::consoleOutput();
    CONSOLE_SCREEN_BUFFER_INFO buffer{};
    if (state.output == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(state.output, &buffer)) return info;

    // The model has at most 254 columns and 255 rows; a larger window is
    // shown in its top left part.
    const int columns = buffer.srWindow.Right - buffer.srWindow.Left + 1;
    const int rows = buffer.srWindow.Bottom - buffer.srWindow.Top + 1;
    state.columns = static_cast<unsigned>(std::clamp(columns, 1, 254));
    state.rows = static_cast<unsigned>(std::clamp(rows, 2, 255));
    windows::takeGeometry(state, buffer);
    state.attribute = buffer.wAttributes;
    GetConsoleCursorInfo(state.output, &state.cursorAtStart);
    // The start position, which askCursorPosition hands over.
    state.startRow = static_cast<unsigned>(std::clamp(buffer.dwCursorPosition.Y - buffer.srWindow.Top + 1, 1,
                                                      static_cast<int>(state.rows)));
    state.startColumn = static_cast<unsigned>(std::clamp(buffer.dwCursorPosition.X - buffer.srWindow.Left + 1, 1,
                                                         static_cast<int>(state.columns)));
    state.cursorRow = state.startRow;
    state.cursorColumn = state.startColumn;
    state.opened = true;

    info.display = &windows::consoleDisplay;
    info.columns = static_cast<uint8_t>(state.columns);
    info.rows = static_cast<uint8_t>(state.rows);
    return info;
}

// The screen buffer tells where the cursor stands: no query, no wait.
CursorPosition HostPlatform::askCursorPosition() {
    windows::ConsoleScreen& state = screen();
    windows::Locked locked(state);
    return CursorPosition{static_cast<uint8_t>(state.startRow), static_cast<uint8_t>(state.startColumn)};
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
