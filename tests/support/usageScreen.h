// The usage screen, the one copy of its text that every test compares
// against: a run without an argument shows these lines, each ended by a
// carriage return and a line feed. tests/windows/console-tests reads the
// quoted lines between the two marks below, so keep one line of the
// screen to a line of this file, as a plain quoted string.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace rovan::testing {

inline constexpr std::array<std::string_view, 8> usageScreenLines = {
    // usage screen: first line
    "",
    "ROVAN - PCBoard DIR.LST dumper, Version 1.0",
    "Made by the ROVAN developers; free to use and to pass on.",
    "",
    "Syntax:",
    "ROVAN infile",
    "",
    "Infile = Drive, path, and filename to your PCBoard DIR.LST file.",
    // usage screen: last line
};

// The screen as redirected output carries it.
inline std::string usageScreenBytes() {
    std::string bytes;
    for (std::string_view line : usageScreenLines) bytes.append(line).append("\r\n");
    return bytes;
}

// The text cut at each carriage return and line feed; a last line without
// them is kept as it stands.
inline std::vector<std::string> linesOf(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const size_t end = text.find("\r\n");
        lines.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 2);
    }
    return lines;
}

// "" when the text is the usage screen's bytes; else which line differs
// and how, so that a failure names the line.
inline std::string usageScreenDifference(std::string_view text) {
    const std::vector<std::string> lines = linesOf(text);
    for (size_t index = 0; index < usageScreenLines.size() || index < lines.size(); ++index) {
        const std::string expected =
            index < usageScreenLines.size() ? "\"" + std::string(usageScreenLines[index]) + "\"" : "no line";
        const std::string actual = index < lines.size() ? "\"" + lines[index] + "\"" : "no line";
        if (expected != actual)
            return "usage screen line " + std::to_string(index + 1) + ": expected " + expected + ", got " + actual;
    }
    if (text.size() < 2 || text.substr(text.size() - 2) != "\r\n")
        return "usage screen: the last line does not end with a carriage return and a line feed";
    return "";
}

}  // namespace rovan::testing
