// The screen model as text, for tests that look for what it shows: each row
// with its trailing blanks left out, then a line feed.
#pragma once

#include <string>

#include "runtime/screen.h"

namespace rovan::testing {

inline std::string screenText(const Screen& screen) {
    std::string text;
    for (unsigned row = 1; row <= screen.rows; ++row) {
        std::string bytes = screen.rowBytes(static_cast<uint8_t>(row));
        bytes.erase(bytes.find_last_not_of(' ') + 1);
        text += bytes;
        text += '\n';
    }
    return text;
}

}  // namespace rovan::testing
