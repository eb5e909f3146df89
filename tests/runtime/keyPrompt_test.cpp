// The key prompt after a report, on a terminal, when a stop and a continue
// cut its wait short: the shell may have written anything over the screen
// meanwhile, so the screen, the prompt with it, is shown again before each
// new wait, and the run ends only once a key is taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/console.h"
#include "runtime/errors.h"
#include "runtime/lifecycle.h"
#include "runtime/runtime.h"
#include "tests/fake/fakePlatform.h"

namespace rovan {
namespace {

using testing::FakePlatform;
using testing::ProcessEnded;

constexpr std::string_view prompt = "Hit any key to return to system";

TEST(KeyPrompt, EachWaitCutShortByAContinueShowsThePromptAgainBeforeTheNext) {
    for (const int cut : {0, 1, 3}) {
        FakePlatform fake;
        fake.outputIsConsole = true;
        fake.inputIsConsole = true;
        fake.terminal.present = true;
        fake.waitsCutByContinue = cut;
        Runtime runtime(fake);
        startRuntime(runtime);
        printLastItem(runtime, "before the report");
        int exitCode = -1;
        try {
            raiseError(runtime, errorCode::pathNotFound);
        } catch (const ProcessEnded& ended) {
            exitCode = ended.exitCode;
        }
        EXPECT_EQ(exitCode, 0) << cut;
        EXPECT_EQ(fake.keysAwaited, cut + 1) << cut;
        // Between one wait and the next, a frame that paints the prompt.
        std::vector<std::string> betweenWaits;
        bool waited = false;
        for (const std::string& event : fake.events) {
            if (event == "waitKey") {
                if (waited) {
                    const auto paintsThePrompt = [](const std::string& seen) {
                        return seen.starts_with("screen:") && seen.find(prompt) != std::string::npos;
                    };
                    const bool prompted = std::any_of(betweenWaits.begin(), betweenWaits.end(), paintsThePrompt);
                    EXPECT_TRUE(prompted) << cut << ": a wait began on a screen not shown again";
                }
                waited = true;
                betweenWaits.clear();
            } else if (waited) {
                betweenWaits.push_back(event);
            }
        }
        // The ending follows the wait that took a key.
        EXPECT_EQ(fake.events.back(), "exit:0") << cut;
    }
}

}  // namespace
}  // namespace rovan
