// The one record that the fakes of the platform keep of what they were asked,
// in order: a fake of the whole platform (fakePlatform.h) is built of the
// fakes of its parts, which all write here.
#pragma once

#include <string>
#include <vector>

namespace rovan::testing {

struct FakeEvents {
    FakeEvents() = default;
    // One record for one run: a fake is neither copied nor moved.
    FakeEvents(const FakeEvents&) = delete;
    FakeEvents& operator=(const FakeEvents&) = delete;

    // Everything observable in order, one entry each: "stdout:<bytes>",
    // "screen:<bytes>", "discardKeys", "waitKey", "exit:<code>",
    // "arithmetic", "signals", "signalsRemoved", "breakChecking:<0|1>",
    // "stderr:<bytes>".
    std::vector<std::string> events;
};

}  // namespace rovan::testing
