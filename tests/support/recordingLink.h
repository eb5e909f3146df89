// A terminal link that keeps what a display sends, for the displays' tests.
#pragma once

#include <string>
#include <string_view>

#include "platform/terminalDisplay.h"

namespace rovan::platform::testing {

class RecordingLink final : public TerminalLink {
public:
    bool send(std::string_view sent, std::string_view restoreBytes, std::string_view resumeBytes) override {
        bytes += sent;
        restore = restoreBytes;
        resume = resumeBytes;
        ++sends;
        const bool kept = !lose;
        lose = false;
        return kept;
    }

    std::string bytes;    // everything sent, in order
    std::string restore;  // as published with the last block
    std::string resume;
    int sends = 0;
    bool lose = false;    // the next send finds the screen lost
};

}  // namespace rovan::platform::testing
