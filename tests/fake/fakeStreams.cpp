/*
 * Answers console questions from the test's flags and keeps written bytes in strings, with
 * matching entries in the shared events list. Standard output passes two gates first: a set fault
 * refuses the write and records nothing, then the remaining room may cut it short. Standard error
 * has neither gate.
 */
#include "tests/fake/fakeStreams.h"

#include <algorithm>

namespace rovan::testing {

using platform::Fault;

bool FakeStreams::isConsole(platform::StandardStream stream) {
    switch (stream) {
        case platform::StandardStream::input: return inputIsConsole;
        case platform::StandardStream::output: return outputIsConsole;
    }
    return false;
}

Fault FakeStreams::writeStandardOutput(const uint8_t* bytes, size_t length) {
    if (standardOutputFault != Fault::none) return standardOutputFault;
    // With room for 3 and a length of 5, three bytes are kept, the room drops to 0 and the result
    // is noSpace.
    const size_t taken = standardOutputRoom ? std::min(length, *standardOutputRoom) : length;
    if (standardOutputRoom) *standardOutputRoom -= taken;
    if (taken > 0) {
        const std::string written(reinterpret_cast<const char*>(bytes), taken);
        standardOutput += written;
        standardOutputWrites.push_back(taken);
        events.push_back("stdout:" + written);
    }
    return taken == length ? Fault::none : Fault::noSpace;
}

Fault FakeStreams::writeStandardError(const uint8_t* bytes, size_t length) {
    const std::string written(reinterpret_cast<const char*>(bytes), length);
    standardError += written;
    events.push_back("stderr:" + written);
    return Fault::none;
}

platform::HandleInfo FakeStreams::inspectStandardOutput() {
    if (standardOutputFile) return *standardOutputFile;
    platform::HandleInfo none;
    none.fault = platform::Fault::other;
    return none;
}

}  // namespace rovan::testing
