// A terminal link that keeps what a display sends, for the displays' tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/terminalDisplay.h"

namespace rovan::platform::testing {

class RecordingLink final : public TerminalLink {
public:
    Sent send(std::string_view sent, std::string_view restoreBytes, std::string_view resumeBytes) override {
        // A continue cuts the bytes after cutAt of them.
        const size_t count = lose ? std::min(cutAt, sent.size()) : sent.size();
        bytes += sent.substr(0, count);
        restore = restoreBytes;
        resume = resumeBytes;
        ++sends;
        const bool kept = !lose;
        lose = false;
        cutAt = SIZE_MAX;
        return {count, kept};
    }
    void giveBack() override { ++givenBack; }

    std::string bytes;    // everything sent, in order
    std::string restore;  // as published with the last block
    std::string resume;
    int sends = 0;
    bool lose = false;    // the next send finds the screen lost
    size_t cutAt = SIZE_MAX;  // and gets only so many of its bytes out
    int givenBack = 0;
};

}  // namespace rovan::platform::testing
