// Prints a text screen that SCRDUMP wrote (a byte of columns, a byte of
// rows, then the cells) as the Linux build shows the same cells on a
// terminal: each row's glyphs in UTF-8, trailing blanks left out, and the
// blank rows at the bottom left out. Built for the machine that runs the
// tests.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/codePage437.h"

namespace {

void appendUtf8(std::string& text, uint32_t point) {
    if (point < 0x80) {
        text += static_cast<char>(point);
    } else if (point < 0x800) {
        text += static_cast<char>(0xC0 | point >> 6);
        text += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        text += static_cast<char>(0xE0 | point >> 12);
        text += static_cast<char>(0x80 | (point >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (point & 0x3F));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: screenText DUMP\n";
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), {}};
    if (bytes.size() < 2) {
        std::cerr << "screenText: " << argv[1] << " holds no screen\n";
        return 1;
    }
    const size_t columns = bytes[0];
    const size_t rows = bytes[1];
    if (bytes.size() < 2 + rows * columns * 2) {
        std::cerr << "screenText: " << argv[1] << " is short\n";
        return 1;
    }
    std::vector<std::string> lines;
    for (size_t row = 0; row < rows; ++row) {
        std::string line;
        size_t kept = 0;
        for (size_t column = 0; column < columns; ++column) {
            const unsigned char byte = bytes[2 + (row * columns + column) * 2];
            appendUtf8(line, rovan::platform::codePage437[byte]);
            if (byte != ' ' && byte != 0) kept = line.size();
        }
        line.resize(kept);
        lines.push_back(line);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    for (const std::string& line : lines) std::cout << line << '\n';
}
