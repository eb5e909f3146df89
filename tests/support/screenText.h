// The screen model as text, for tests that look for what it shows: each row
// with its trailing blanks left out, then a line feed.
#pragma once

#include <string>

#include "runtime/screen.h"

namespace rovan::testing {

// The bytes of one row, all of its columns; none for a row outside the grid.
inline std::string rowBytes(const Screen& screen, unsigned row) {
    std::string bytes;
    if (row < 1 || row > screen.rows()) return bytes;
    const Cell* cells = screen.row(static_cast<uint8_t>(row));
    for (unsigned column = 0; column < screen.columns(); ++column) bytes += static_cast<char>(cells[column].byte);
    return bytes;
}

inline std::string screenText(const Screen& screen) {
    std::string text;
    for (unsigned row = 1; row <= screen.rows(); ++row) {
        std::string bytes = rowBytes(screen, row);
        bytes.erase(bytes.find_last_not_of(' ') + 1);
        text += bytes;
        text += '\n';
    }
    return text;
}

}  // namespace rovan::testing
