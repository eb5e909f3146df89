// A small terminal for the console's tests: it understands exactly the
// sequences that the renderer may send, and notes anything else, so that a
// test can compare what a terminal would show with the screen model.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rovan::testing {

class TerminalEmulator {
public:
    // onlcr: the tty turns every LF into CR LF on its way to the terminal.
    TerminalEmulator(int rows, int columns, bool onlcr = false)
        : rows_(rows), columns_(columns), onlcr_(onlcr),
          cells_(static_cast<size_t>(rows * columns), U' '), bottom_(rows) {}

    void fill(char32_t glyph) { cells_.assign(cells_.size(), glyph); }
    void placeCursor(int row, int column) {
        row_ = row;
        column_ = column;
    }

    void feed(std::string_view bytes) {
        size_t index = 0;
        while (index < bytes.size()) {
            const auto byte = static_cast<unsigned char>(bytes[index]);
            if (byte == 0x1b) {
                index = sequence(bytes, index);
            } else if (byte == '\r') {
                carriageReturn();
                ++index;
            } else if (byte == '\n') {
                if (onlcr_) carriageReturn();
                lineFeed();
                ++index;
            } else if (byte == '\a') {
                ++bells;
                ++index;
            } else if (byte < 0x20 || byte == 0x7f) {
                problems.push_back("raw control byte " + std::to_string(byte));
                ++index;
            } else {
                index = glyph(bytes, index);
            }
        }
    }

    char32_t at(int row, int column) const {
        return cells_[static_cast<size_t>((row - 1) * columns_ + (column - 1))];
    }
    int cursorRow() const { return row_; }
    // The column the cursor shows in; after the last column it stays there.
    int cursorColumn() const { return column_ > columns_ ? columns_ : column_; }
    bool cursorVisible() const { return visible_; }
    bool scrollRegionReset() const { return top_ == 1 && bottom_ == rows_; }

    // One row, trailing blanks left out, each glyph as the byte of the same
    // value (the tests' text is ASCII).
    std::string row(int number) const {
        std::string text;
        for (int column = 1; column <= columns_; ++column) text += static_cast<char>(at(number, column));
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    }

    int bells = 0;
    int cursorPlacements = 0;
    std::vector<std::string> problems;
    // The rows that scrolled out of the top of the screen, as a terminal
    // keeps them in its history: a line feed at the bottom of a scroll
    // region whose top is row 1. Trailing blanks left out.
    std::vector<std::string> history;

private:
    void carriageReturn() { column_ = 1; }

    void lineFeed() {
        if (row_ == bottom_) {
            if (top_ == 1) history.push_back(row(1));
            for (int row = top_; row < bottom_; ++row)
                for (int column = 1; column <= columns_; ++column) cell(row, column) = at(row + 1, column);
            for (int column = 1; column <= columns_; ++column) cell(bottom_, column) = U' ';
        } else if (row_ < rows_) {
            ++row_;
        }
    }

    char32_t& cell(int row, int column) {
        return cells_[static_cast<size_t>((row - 1) * columns_ + (column - 1))];
    }

    size_t glyph(std::string_view bytes, size_t index) {
        const auto lead = static_cast<unsigned char>(bytes[index]);
        int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t codePoint = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
        for (int part = 1; part < length; ++part) {
            if (index + static_cast<size_t>(part) >= bytes.size()) {
                problems.push_back("cut UTF-8 sequence");
                return bytes.size();
            }
            codePoint = (codePoint << 6) | (static_cast<unsigned char>(bytes[index + static_cast<size_t>(part)]) & 0x3F);
        }
        if (codePoint >= 0x80 && codePoint <= 0x9F) problems.push_back("C1 control in UTF-8");
        if (column_ > columns_) {
            // The renderer promises never to lean on the terminal's autowrap.
            problems.push_back("autowrap used");
            column_ = 1;
            lineFeed();
        }
        cell(row_, column_) = codePoint;
        ++column_;
        return index + static_cast<size_t>(length);
    }

    size_t sequence(std::string_view bytes, size_t index) {
        if (index + 1 >= bytes.size() || bytes[index + 1] != '[') {
            problems.push_back("ESC without [");
            return index + 1;
        }
        size_t at = index + 2;
        bool privateMode = false;
        if (at < bytes.size() && bytes[at] == '?') {
            privateMode = true;
            ++at;
        }
        std::vector<int> parameters;
        std::string number;
        while (at < bytes.size() && ((bytes[at] >= '0' && bytes[at] <= '9') || bytes[at] == ';')) {
            if (bytes[at] == ';') {
                parameters.push_back(number.empty() ? 0 : std::stoi(number));
                number.clear();
            } else {
                number += bytes[at];
            }
            ++at;
        }
        if (!number.empty()) parameters.push_back(std::stoi(number));
        if (at >= bytes.size()) {
            problems.push_back("cut sequence");
            return bytes.size();
        }
        const char final = bytes[at];
        auto parameter = [&](size_t which, int otherwise) {
            return which < parameters.size() && parameters[which] != 0 ? parameters[which] : otherwise;
        };
        if (privateMode && parameters == std::vector<int>{25} && (final == 'l' || final == 'h')) {
            visible_ = final == 'h';
        } else if (privateMode) {
            problems.push_back("unexpected private sequence");
        } else if (final == 'H') {
            row_ = parameter(0, 1);
            column_ = parameter(1, 1);
            ++cursorPlacements;
        } else if (final == 'J' && parameter(0, 0) == 2) {
            fill(U' ');
        } else if (final == 'J' && parameter(0, 0) == 0) {
            for (int column = std::min(column_, columns_); column <= columns_; ++column) cell(row_, column) = U' ';
            for (int row = row_ + 1; row <= rows_; ++row)
                for (int column = 1; column <= columns_; ++column) cell(row, column) = U' ';
        } else if (final == 'K' && parameter(0, 0) == 0) {
            for (int column = std::min(column_, columns_); column <= columns_; ++column) cell(row_, column) = U' ';
        } else if (final == 'r') {
            top_ = parameter(0, 1);
            bottom_ = parameter(1, rows_);
            row_ = 1;
            column_ = 1;
        } else if (final == 'm' && parameter(0, 0) == 0) {
        } else {
            problems.push_back(std::string("unexpected sequence ending in ") + final);
        }
        return at + 1;
    }

    int rows_;
    int columns_;
    bool onlcr_;
    std::vector<char32_t> cells_;
    int row_ = 1;
    int column_ = 1;
    int top_ = 1;
    int bottom_;
    bool visible_ = true;
};

}  // namespace rovan::testing
