// The run-time error report as the program prints it: the message, the
// module, and the address as XXXX:XXXX in upper-case hexadecimal. Matched
// by hand rather than with <regex>, so that a terminal test can call it on
// every row it polls.
#pragma once

#include <string>
#include <string_view>

namespace rovan::testing {

inline constexpr std::string_view reportModule = " in module ROVAN    at address ";

// Whether the line is a report of that message, or of any message when
// none is given.
inline bool isReportLine(std::string_view line, std::string_view message = {}) {
    // The message ends where the module begins; any message is one that is
    // not empty.
    const size_t at = message.empty() ? line.find(reportModule) : message.size();
    if (at == std::string_view::npos || at == 0) return false;
    if (!message.empty() && line.substr(0, at) != message) return false;
    if (line.substr(at, reportModule.size()) != reportModule) return false;
    const std::string_view address = line.substr(at + reportModule.size());
    if (address.size() != 9) return false;
    for (size_t index = 0; index < address.size(); ++index) {
        const char c = address[index];
        const bool good = index == 4 ? c == ':' : (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
        if (!good) return false;
    }
    return true;
}

// The address of the report of that message that ends the output, line
// ends around it, or "" when the output does not end in one.
inline std::string reportedAddress(std::string_view output, std::string_view message) {
    const size_t length = 2 + message.size() + reportModule.size() + 9 + 2;
    if (output.size() < length) return "";
    const std::string_view report = output.substr(output.size() - length);
    if (report.substr(0, 2) != "\r\n" || report.substr(length - 2) != "\r\n") return "";
    const std::string_view line = report.substr(2, length - 4);
    if (!isReportLine(line, message)) return "";
    return std::string(line.substr(line.size() - 9));
}

// Whether the output is that report and nothing else.
inline bool isOnlyTheReport(std::string_view output, std::string_view message) {
    return output.size() == 2 + message.size() + reportModule.size() + 9 + 2 &&
           !reportedAddress(output, message).empty();
}

}  // namespace rovan::testing
