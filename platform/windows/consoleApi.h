// The few console calls that the console display makes, behind a narrow
// interface: the real one (console.cpp) makes them on the screen buffer's
// handle; the tests' fake keeps a screen buffer of its own, as a console
// does, and records each call. The types are plain, so that the display and
// the fake build on every host; coordinates are the screen buffer's,
// 0-based, as the console API has them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/platform.h"

namespace rovan::platform::windows {

// One cell of the screen buffer: a UTF-16 character and its colour attribute.
struct ConsoleCell {
    char16_t character = u' ';
    uint16_t attributes = 7;

    bool operator==(const ConsoleCell&) const = default;
};

// A block of the screen buffer, both corners included.
struct ConsoleRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// What the screen buffer says of itself.
struct ConsoleLayout {
    ConsoleRect window;  // the part of the buffer that the console window shows
    int bufferColumns = 80;
    int bufferRows = 25;
    int cursorColumn = 0;
    int cursorRow = 0;
    uint16_t attributes = 7;  // of the text that the console writes
    unsigned cursorSize = 25;  // percent of the cell that the cursor fills
};

// The output mode's bit that makes the console act on control characters
// (the bell, the line feed) instead of showing their glyphs.
inline constexpr uint32_t processedOutput = 0x0001;

struct TextWritten {
    Fault fault = Fault::none;
    size_t count = 0;  // characters the console took
};

class ConsoleApi {
public:
    virtual ~ConsoleApi() = default;

    // GetConsoleScreenBufferInfo and GetConsoleCursorInfo; none without a
    // screen buffer.
    virtual std::optional<ConsoleLayout> layout() = 0;
    // WriteConsoleOutputW: columns x rows cells, row after row, over the area.
    virtual void writeCells(const ConsoleCell* cells, int columns, int rows, ConsoleRect area) = 0;
    // ScrollConsoleScreenBufferW: the moving block to the column and row,
    // nothing outside the clip changed, the cells it leaves filled.
    virtual void scroll(ConsoleRect moving, ConsoleRect clip, int column, int row, ConsoleCell fill) = 0;
    // SetConsoleWindowInfo, in absolute coordinates.
    virtual void placeWindow(ConsoleRect window) = 0;
    // SetConsoleCursorPosition and SetConsoleCursorInfo.
    virtual void placeCursor(int column, int row) = 0;
    virtual void setCursor(unsigned size, bool visible) = 0;
    // GetConsoleMode and SetConsoleMode of the screen buffer.
    virtual std::optional<uint32_t> outputMode() = 0;
    virtual void setOutputMode(uint32_t mode) = 0;
    // WriteConsoleW: text that the console lays out at its cursor, moving
    // the cursor, scrolling its buffer and its window as it does.
    virtual TextWritten writeText(std::u16string_view text) = 0;

protected:
    ConsoleApi() = default;
    ConsoleApi(const ConsoleApi&) = default;
    ConsoleApi& operator=(const ConsoleApi&) = default;
};

}  // namespace rovan::platform::windows
