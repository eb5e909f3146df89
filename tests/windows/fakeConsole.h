// A console screen buffer in memory behind the console display's narrow
// interface, for the display's tests: it keeps the cells, the window and
// the cursor as a console does (the window follows the cursor that a
// placement or written text moves out of it; a line feed on the buffer's
// last row scrolls the whole buffer), records each call, and fails the
// text writes that a test asks it to.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/windows/consoleApi.h"

namespace rovan::platform::windows::testing {

class FakeConsole final : public ConsoleApi {
public:
    FakeConsole(int columns, int rows, int windowColumns, int windowRows)
        : bufferColumns(columns), bufferRows(rows), window{0, 0, windowColumns - 1, windowRows - 1},
          cells_(static_cast<size_t>(columns) * static_cast<size_t>(rows), ConsoleCell{u' ', attributes}) {}

    // --- The console as it stands ------------------------------------------------
    int bufferColumns;
    int bufferRows;
    ConsoleRect window;
    int cursorColumn = 0;
    int cursorRow = 0;
    bool cursorVisible = true;
    unsigned cursorSize = 25;
    uint16_t attributes = 7;
    uint32_t mode = processedOutput | 0x0002;  // processed output, wrap at the row's end
    int bells = 0;

    // --- What the test injects -----------------------------------------------
    bool noBuffer = false;                 // layout() answers nothing
    std::optional<Fault> textFault;        // each text write fails so
    size_t mostTextTaken = 1u << 20;       // characters a text write takes at most

    // --- What the display did --------------------------------------------------
    struct Scroll {
        ConsoleRect moving;
        ConsoleRect clip;
    };
    std::vector<Scroll> scrolls;
    int calls = 0;

    const ConsoleCell& at(int column, int row) const { return cells_[index(column, row)]; }

    // A row of the buffer as text, trailing blanks dropped; characters
    // outside ASCII as '?'.
    std::string row(int number) const {
        std::string text;
        for (int column = 0; column < bufferColumns; ++column) {
            const char16_t character = at(column, number).character;
            text += character < 128 ? static_cast<char>(character) : '?';
        }
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    }

    std::vector<std::string> rows() const {
        std::vector<std::string> all;
        for (int number = 0; number < bufferRows; ++number) all.push_back(row(number));
        return all;
    }

    int windowRows() const { return window.bottom - window.top + 1; }
    int windowColumns() const { return window.right - window.left + 1; }

    // Text laid out by the console itself, as a program such as type writes it.
    void type(std::string_view text) {
        std::u16string wide(text.begin(), text.end());
        lay(wide);
    }

    // The user makes the console smaller: the window first, then the buffer,
    // which keeps its top rows; the cursor stays within it.
    void resize(int columns, int rows) {
        std::vector<ConsoleCell> kept(static_cast<size_t>(columns) * static_cast<size_t>(rows),
                                      ConsoleCell{u' ', attributes});
        for (int r = 0; r < std::min(rows, bufferRows); ++r)
            for (int c = 0; c < std::min(columns, bufferColumns); ++c)
                kept[static_cast<size_t>(r) * columns + c] = at(c, r);
        cells_ = std::move(kept);
        bufferColumns = columns;
        bufferRows = rows;
        window = ConsoleRect{0, 0, columns - 1, rows - 1};
        cursorColumn = std::min(cursorColumn, columns - 1);
        cursorRow = std::min(cursorRow, rows - 1);
    }

    // --- ConsoleApi ------------------------------------------------------------
    std::optional<ConsoleLayout> layout() override {
        ++calls;
        if (noBuffer) return std::nullopt;
        ConsoleLayout layout;
        layout.window = window;
        layout.bufferColumns = bufferColumns;
        layout.bufferRows = bufferRows;
        layout.cursorColumn = cursorColumn;
        layout.cursorRow = cursorRow;
        layout.attributes = attributes;
        layout.cursorSize = cursorSize;
        return layout;
    }

    void writeCells(const ConsoleCell* from, int columns, int rows, ConsoleRect area) override {
        ++calls;
        for (int r = 0; r < rows && area.top + r <= std::min(area.bottom, bufferRows - 1); ++r)
            for (int c = 0; c < columns && area.left + c <= std::min(area.right, bufferColumns - 1); ++c)
                cell(area.left + c, area.top + r) = from[static_cast<size_t>(r) * columns + c];
    }

    void scroll(ConsoleRect moving, ConsoleRect clip, int column, int row, ConsoleCell fill) override {
        ++calls;
        scrolls.push_back({moving, clip});
        const std::vector<ConsoleCell> before = cells_;
        auto inClip = [&](int c, int r) {
            return c >= clip.left && c <= clip.right && r >= clip.top && r <= clip.bottom && c >= 0 &&
                   c < bufferColumns && r >= 0 && r < bufferRows;
        };
        for (int r = moving.top; r <= moving.bottom; ++r)
            for (int c = moving.left; c <= moving.right; ++c)
                if (inClip(c, r)) cell(c, r) = fill;
        for (int r = moving.top; r <= moving.bottom; ++r) {
            for (int c = moving.left; c <= moving.right; ++c) {
                const int toColumn = column + c - moving.left;
                const int toRow = row + r - moving.top;
                if (c >= 0 && c < bufferColumns && r >= 0 && r < bufferRows && inClip(toColumn, toRow))
                    cell(toColumn, toRow) = before[index(c, r)];
            }
        }
    }

    void placeWindow(ConsoleRect place) override {
        ++calls;
        if (place.left < 0 || place.top < 0 || place.right >= bufferColumns || place.bottom >= bufferRows) return;
        window = place;
    }

    void placeCursor(int column, int row) override {
        ++calls;
        cursorColumn = std::clamp(column, 0, bufferColumns - 1);
        cursorRow = std::clamp(row, 0, bufferRows - 1);
        followCursor();
    }

    void setCursor(unsigned size, bool visible) override {
        ++calls;
        cursorSize = size;
        cursorVisible = visible;
    }

    std::optional<uint32_t> outputMode() override {
        ++calls;
        return mode;
    }

    void setOutputMode(uint32_t newMode) override {
        ++calls;
        mode = newMode;
    }

    TextWritten writeText(std::u16string_view text) override {
        ++calls;
        if (textFault) return TextWritten{*textFault, 0};
        const std::u16string_view taken = text.substr(0, mostTextTaken);
        lay(taken);
        return TextWritten{Fault::none, taken.size()};
    }

private:
    size_t index(int column, int row) const {
        return static_cast<size_t>(row) * static_cast<size_t>(bufferColumns) + static_cast<size_t>(column);
    }
    ConsoleCell& cell(int column, int row) { return cells_[index(column, row)]; }

    // As a console does after its cursor moved: the window shows it, moved
    // as little as it takes.
    void followCursor() {
        const int height = windowRows();
        const int width = windowColumns();
        if (cursorRow < window.top) window.top = cursorRow;
        if (cursorRow > window.bottom) window.top = cursorRow - height + 1;
        window.bottom = window.top + height - 1;
        if (cursorColumn < window.left) window.left = cursorColumn;
        if (cursorColumn > window.right) window.left = cursorColumn - width + 1;
        window.right = window.left + width - 1;
    }

    void lineFeed() {
        cursorColumn = 0;
        if (cursorRow + 1 < bufferRows) {
            ++cursorRow;
            return;
        }
        cells_.erase(cells_.begin(), cells_.begin() + bufferColumns);
        cells_.resize(cells_.size() + static_cast<size_t>(bufferColumns), ConsoleCell{u' ', attributes});
    }

    void lay(std::u16string_view text) {
        const bool processed = (mode & processedOutput) != 0;
        for (const char16_t character : text) {
            if (processed && character == u'\a') {
                ++bells;
            } else if (processed && character == u'\r') {
                cursorColumn = 0;
            } else if (processed && character == u'\n') {
                lineFeed();
            } else {
                if (cursorColumn >= bufferColumns) lineFeed();
                cell(cursorColumn, cursorRow) = ConsoleCell{character, attributes};
                ++cursorColumn;
            }
        }
        if (cursorColumn >= bufferColumns) lineFeed();
        followCursor();
    }

    std::vector<ConsoleCell> cells_;
};

}  // namespace rovan::platform::windows::testing
