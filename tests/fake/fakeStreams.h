// The standard streams for tests: which of them is the console is set by the
// test, what is written to them is kept, and standard output can refuse its
// writes or fill up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "tests/fake/fakeEvents.h"

namespace rovan::testing {

class FakeStreams : public virtual platform::StandardStreams, public virtual FakeEvents {
public:
    // --- What the test sets up -----------------------------------------------
    bool outputIsConsole = false;
    bool inputIsConsole = false;
    platform::Fault standardOutputFault = platform::Fault::none;  // every stdout write fails so
    // Set: standard output takes that many more bytes, then a write is cut
    // short there and fails with Fault::noSpace, like a disk that fills up.
    std::optional<size_t> standardOutputRoom;
    std::string hostLineEnd = "\n";  // what lineEnd answers
    // Set: standard output writes a file, which the host tells as it tells
    // of this one; unset: it writes no file.
    std::optional<platform::HandleInfo> standardOutputFile;

    // --- What the test reads back --------------------------------------------
    std::string standardOutput;                // every byte written to standard output
    std::vector<size_t> standardOutputWrites;  // the size of each write
    std::string standardError;                 // every byte written to standard error

    // --- StandardStreams ---------------------------------------------------------
    bool isConsole(platform::StandardStream stream) override;
    platform::Fault writeStandardOutput(const uint8_t* bytes, size_t length) override;
    platform::Fault writeStandardError(const uint8_t* bytes, size_t length) override;
    std::string_view lineEnd() override { return hostLineEnd; }
    platform::HandleInfo inspectStandardOutput() override;
};

}  // namespace rovan::testing
