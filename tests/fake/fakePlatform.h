// A platform for tests, built of the fakes of its parts: real files
// underneath (fakeFiles.h), everything else in memory, faults injected on
// demand, and one record of events in order (fakeEvents.h). A test of a
// caller that takes one part takes that part's fake alone.
#pragma once

#include <set>
#include <string>

#include "platform/platform.h"
#include "tests/fake/fakeClock.h"
#include "tests/fake/fakeEvents.h"
#include "tests/fake/fakeFiles.h"
#include "tests/fake/fakeProcess.h"
#include "tests/fake/fakeStreams.h"
#include "tests/fake/fakeTerminal.h"

namespace rovan::testing {

class FakePlatform final : public platform::Platform,
                           public FakeProcess,
                           public FakeStreams,
                           public FakeTerminal,
                           public FakeClock,
                           public FakeFiles {
public:
    // The handles that were still open when the process ended: the real
    // process ends there, without unwinding, so whatever the ending did not
    // close stays open.
    std::set<int> handlesOpenAtExit;
    // Standard output writes the file at the host path (one of the host's
    // own form), as the host tells of that file.
    void redirectStandardOutputTo(const std::string& hostPath);

    [[noreturn]] void exitProcess(int code) override;
};

}  // namespace rovan::testing
