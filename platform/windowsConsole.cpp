// The screen and the keyboard on the Windows console.
//
// The renderer above speaks a handful of terminal sequences (CUP, ED, EL,
// DECSTBM, DECTCEM, SGR 0, CR, LF and BEL, with glyphs in UTF-8). Here they
// are carried out on the console's grid of cells with the console API:
// glyph runs become WriteConsoleOutputW calls, a line feed at the bottom of
// the text area a ScrollConsoleScreenBuffer, the cursor is placed and hidden
// or shown with SetConsoleCursorPosition and SetConsoleCursorInfo. Nothing
// is ever written as text for the console to interpret, so no byte of a file
// can act on it. Rows and columns are those of the console's window, 1-based.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/windowsInternal.h"
#include "platform/windowsPlatform.h"

namespace rovan::platform {

namespace windows {

namespace {

// The console as the program found it and as it stands now. Process-wide,
// since the control handler's thread puts it back.
struct ConsoleScreen {
    CRITICAL_SECTION lock;
    bool opened = false;
    bool present = false;
    HANDLE output = INVALID_HANDLE_VALUE;
    SHORT left = 0;  // the window's place in the screen buffer
    SHORT top = 0;
    uint8_t rows = 25;
    uint8_t columns = 80;
    WORD normalAttribute = 7;
    WORD attribute = 7;
    CONSOLE_CURSOR_INFO cursorAtStart{};
    bool cursorHidden = false;

    // The cursor of the sequences; column columns + 1 is the pending wrap.
    uint8_t row = 1;
    uint8_t column = 1;
    uint8_t regionTop = 1;
    uint8_t regionBottom = 25;

    // A sequence or a UTF-8 glyph may be split between two writes.
    std::string partial;
    // Glyphs waiting to be written as one run on one row.
    std::vector<CHAR_INFO> run;
    uint8_t runRow = 1;
    uint8_t runColumn = 1;

    std::string restoreBytes;
    bool inputModeChanged = false;
    HANDLE input = INVALID_HANDLE_VALUE;
    DWORD inputModeAtStart = 0;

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

// Writes cells into one row of the window from the column on; what falls
// beyond the window's width is dropped.
void writeCells(ConsoleScreen& state, uint8_t row, uint8_t column, const CHAR_INFO* cells, size_t count) {
    if (row < 1 || row > state.rows || column < 1 || column > state.columns || count == 0) return;
    count = std::min<size_t>(count, static_cast<size_t>(state.columns - column + 1));
    const COORD size{static_cast<SHORT>(count), 1};
    SMALL_RECT area{static_cast<SHORT>(state.left + column - 1), static_cast<SHORT>(state.top + row - 1),
                    static_cast<SHORT>(state.left + column - 1 + static_cast<SHORT>(count) - 1),
                    static_cast<SHORT>(state.top + row - 1)};
    WriteConsoleOutputW(state.output, cells, size, COORD{0, 0}, &area);
}

void flushRun(ConsoleScreen& state) {
    if (state.run.empty()) return;
    writeCells(state, state.runRow, state.runColumn, state.run.data(), state.run.size());
    state.run.clear();
}

void blankRows(ConsoleScreen& state, uint8_t fromRow, uint8_t fromColumn, uint8_t toRow) {
    flushRun(state);
    const std::vector<CHAR_INFO> blanks(state.columns, blankCell(state));
    for (uint8_t row = fromRow; row <= toRow && row <= state.rows; ++row) {
        const uint8_t column = row == fromRow ? fromColumn : 1;
        if (column <= state.columns) writeCells(state, row, column, blanks.data(), state.columns - column + 1u);
    }
}

void scrollRegion(ConsoleScreen& state) {
    flushRun(state);
    if (state.regionBottom <= state.regionTop) {
        blankRows(state, state.regionTop, 1, state.regionTop);
        return;
    }
    const SHORT right = static_cast<SHORT>(state.left + state.columns - 1);
    const SHORT top = static_cast<SHORT>(state.top + state.regionTop - 1);
    const SHORT bottom = static_cast<SHORT>(state.top + state.regionBottom - 1);
    const SMALL_RECT moved{state.left, static_cast<SHORT>(top + 1), right, bottom};
    const SMALL_RECT clip{state.left, top, right, bottom};
    const CHAR_INFO fill = blankCell(state);
    ScrollConsoleScreenBuffer(state.output, &moved, &clip, COORD{state.left, top}, &fill);
}

void lineFeed(ConsoleScreen& state) {
    if (state.row == state.regionBottom) {
        scrollRegion(state);
    } else if (state.row < state.rows) {
        ++state.row;
    }
}

void putGlyph(ConsoleScreen& state, wchar_t glyph) {
    if (state.column > state.columns) return;  // the model wraps, never the console
    if (state.run.empty() || state.runRow != state.row ||
        state.runColumn + state.run.size() != state.column) {
        flushRun(state);
        state.runRow = state.row;
        state.runColumn = state.column;
    }
    CHAR_INFO cell{};
    cell.Char.UnicodeChar = glyph;
    cell.Attributes = state.attribute;
    state.run.push_back(cell);
    ++state.column;
}

void setCursorShown(ConsoleScreen& state, bool shown) {
    CONSOLE_CURSOR_INFO info = state.cursorAtStart;
    if (info.dwSize == 0) info.dwSize = 25;
    info.bVisible = shown ? TRUE : FALSE;
    SetConsoleCursorInfo(state.output, &info);
    state.cursorHidden = !shown;
}

void placeCursor(ConsoleScreen& state) {
    const uint8_t column = std::min(state.column, state.columns);
    SetConsoleCursorPosition(state.output, COORD{static_cast<SHORT>(state.left + column - 1),
                                                  static_cast<SHORT>(state.top + state.row - 1)});
}

uint8_t clampTo(unsigned value, uint8_t highest) {
    return static_cast<uint8_t>(std::clamp<unsigned>(value, 1, highest));
}

// The parameters of a control sequence, "12;40" say; missing ones are 0.
std::vector<unsigned> parameters(std::string_view text) {
    std::vector<unsigned> values(1, 0);
    for (char byte : text) {
        if (byte == ';') {
            values.push_back(0);
        } else if (byte >= '0' && byte <= '9') {
            values.back() = std::min(values.back() * 10 + static_cast<unsigned>(byte - '0'), 1000u);
        }
    }
    return values;
}

void controlSequence(ConsoleScreen& state, std::string_view body, char final) {
    const std::vector<unsigned> values = parameters(body);
    const unsigned first = values[0];
    const unsigned second = values.size() > 1 ? values[1] : 0;
    switch (final) {
        case 'H':
            flushRun(state);
            state.row = clampTo(first, state.rows);
            state.column = clampTo(second, state.columns);
            break;
        case 'J':
            blankRows(state, 1, 1, state.rows);
            break;
        case 'K':
            blankRows(state, state.row, state.column, state.row);
            break;
        case 'r':
            flushRun(state);
            state.regionTop = first == 0 ? 1 : clampTo(first, state.rows);
            state.regionBottom = second == 0 ? state.rows : clampTo(second, state.rows);
            if (state.regionBottom < state.regionTop) std::swap(state.regionTop, state.regionBottom);
            state.row = 1;
            state.column = 1;
            break;
        case 'l':
        case 'h':
            if (!body.empty() && body.front() == '?' && first == 25) setCursorShown(state, final == 'h');
            break;
        case 'm':
            state.attribute = state.normalAttribute;
            break;
        default:
            break;
    }
}

// The length of the UTF-8 sequence that the lead byte starts.
size_t utf8Length(uint8_t lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

wchar_t decodeUtf8(std::string_view bytes) {
    const auto byte = [&](size_t index) { return static_cast<unsigned>(static_cast<uint8_t>(bytes[index])); };
    switch (bytes.size()) {
        case 2: return static_cast<wchar_t>(((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F));
        case 3: return static_cast<wchar_t>(((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F));
        default: return L'?';
    }
}

// The three control bytes that the program's own output holds: a carriage
// return, a line feed and the beep. False for any other byte.
bool lineControl(ConsoleScreen& state, uint8_t byte) {
    switch (byte) {
        case '\r': state.column = 1; return true;
        case '\n': lineFeed(state); return true;
        case 0x07: MessageBeep(MB_OK); return true;
        default: return false;
    }
}

// Carries out the bytes, keeping an unfinished sequence or glyph for the
// next call.
void interpret(ConsoleScreen& state, std::string_view bytes) {
    std::string joined;
    if (!state.partial.empty()) {
        joined = state.partial + std::string(bytes);
        state.partial.clear();
        bytes = joined;
    }
    size_t index = 0;
    while (index < bytes.size()) {
        const auto byte = static_cast<uint8_t>(bytes[index]);
        if (byte == 0x1B) {
            if (index + 1 >= bytes.size()) break;
            if (bytes[index + 1] != '[') {
                index += 2;
                continue;
            }
            size_t end = index + 2;
            while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
            if (end >= bytes.size()) break;
            controlSequence(state, bytes.substr(index + 2, end - index - 2), bytes[end]);
            index = end + 1;
            continue;
        }
        if (byte < 0x20) {
            lineControl(state, byte);
            ++index;
            continue;
        }
        const size_t length = utf8Length(byte);
        if (index + length > bytes.size()) break;
        putGlyph(state, length == 1 ? static_cast<wchar_t>(byte) : decodeUtf8(bytes.substr(index, length)));
        index += length;
    }
    if (index < bytes.size()) state.partial = std::string(bytes.substr(index));
}

// Code page 437's glyph for a byte of the report or the prompt.
wchar_t glyphOf437(uint8_t byte) {
    if (byte >= 0x20 && byte < 0x7F) return static_cast<wchar_t>(byte);
    const char narrow = static_cast<char>(byte);
    wchar_t glyph = L'?';
    if (byte >= 0x80 && MultiByteToWideChar(437, 0, &narrow, 1, &glyph, 1) == 1) return glyph;
    return byte == 0 ? L' ' : L'?';
}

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
    for (size_t index = 0; index < length; ++index) {
        const uint8_t byte = bytes[index];
        if (lineControl(state, byte)) continue;
        if (state.column > state.columns) {
            flushRun(state);
            state.column = 1;
            lineFeed(state);
        }
        putGlyph(state, glyphOf437(byte));
    }
    flushRun(state);
    placeCursor(state);
}

void restoreConsoleForExit() noexcept {
    ConsoleScreen& state = screen();
    Locked locked(state);
    if (state.inputModeChanged) SetConsoleMode(state.input, state.inputModeAtStart);
    if (!state.present) return;
    state.partial.clear();
    interpret(state, state.restoreBytes);
    flushRun(state);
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
    state.opened = true;
    state.output = windows::consoleOutput();
    CONSOLE_SCREEN_BUFFER_INFO buffer{};
    if (state.output == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(state.output, &buffer)) return info;

    const int columns = buffer.srWindow.Right - buffer.srWindow.Left + 1;
    const int rows = buffer.srWindow.Bottom - buffer.srWindow.Top + 1;
    state.columns = static_cast<uint8_t>(std::clamp(columns, 1, 254));
    state.rows = static_cast<uint8_t>(std::clamp(rows, 2, 255));
    state.left = buffer.srWindow.Left;
    state.top = buffer.srWindow.Top;
    state.normalAttribute = buffer.wAttributes;
    state.attribute = buffer.wAttributes;
    GetConsoleCursorInfo(state.output, &state.cursorAtStart);
    state.regionTop = 1;
    state.regionBottom = state.rows;
    // The start position, which askCursorPosition hands over.
    state.row = static_cast<uint8_t>(std::clamp(buffer.dwCursorPosition.Y - buffer.srWindow.Top + 1, 1, rows));
    state.column =
        static_cast<uint8_t>(std::clamp(buffer.dwCursorPosition.X - buffer.srWindow.Left + 1, 1, columns));
    // A screen buffer narrower than its window cannot happen; one whose
    // window is off to one side is still drawn inside the window.
    state.row = std::min(state.row, state.rows);
    state.column = std::min(state.column, state.columns);
    state.present = true;

    info.present = true;
    info.columns = state.columns;
    info.rows = state.rows;
    return info;
}

// The screen buffer tells where the cursor stands: no query, no wait.
CursorPosition WindowsPlatform::askCursorPosition() {
    windows::ConsoleScreen& state = screen();
    windows::Locked locked(state);
    return CursorPosition{state.row, state.column};
}

void WindowsPlatform::writeScreen(const uint8_t* bytes, size_t length) {
    windows::ConsoleScreen& state = screen();
    windows::Locked locked(state);
    if (!state.present) return;
    windows::interpret(state, std::string_view(reinterpret_cast<const char*>(bytes), length));
    windows::flushRun(state);
    windows::placeCursor(state);
}

void WindowsPlatform::setScreenRestore(std::string_view bytes) {
    windows::ConsoleScreen& state = screen();
    windows::Locked locked(state);
    state.restoreBytes = std::string(bytes);
}

// Windows stops no console program the way job control does: there is
// nothing to set again after a stop, and nothing to hold one back.
void WindowsPlatform::setScreenResume(std::string_view) {}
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
    windows::ConsoleScreen& state = screen();
    {
        windows::Locked locked(state);
        state.input = input;
        state.inputModeAtStart = mode;
        state.inputModeChanged = true;
    }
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
    SetConsoleMode(input, mode);
    windows::Locked locked(state);
    state.inputModeChanged = false;
}

}  // namespace rovan::platform
