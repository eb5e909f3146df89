// A console started on the fake platform, for the console's own tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "runtime/console.h"
#include "runtime/runtime.h"
#include "tests/fake/fakePlatform.h"
#include "tests/support/screenText.h"

namespace rovan::testing {

struct ConsoleFixture {
    struct Setup {
        uint8_t columns = 80;
        uint8_t rows = 25;
        uint8_t cursorRow = 1;
        uint8_t cursorColumn = 1;
        bool redirected = false;
        bool shown = false;  // the screen is on a terminal
        bool utf8 = true;
        bool teletype = false;  // the terminal cannot place its cursor
    };

    explicit ConsoleFixture(Setup setup) {
        fake.outputIsConsole = !setup.redirected;
        fake.inputIsConsole = true;
        fake.terminal.present = setup.shown;
        fake.terminal.columns = setup.columns;
        fake.terminal.rows = setup.rows;
        fake.cursor = {setup.cursorRow, setup.cursorColumn};
        fake.terminal.utf8 = setup.utf8;
        fake.terminal.teletype = setup.teletype;
        runtime = std::make_unique<Runtime>(fake);
        startConsole(*runtime);
    }
    ConsoleFixture() : ConsoleFixture(Setup{}) {}

    ConsoleState& console() { return runtime->console; }

    // One row of the model, trailing blanks left out.
    std::string row(int number) {
        std::string bytes = testing::rowBytes(console().screen, static_cast<unsigned>(number));
        bytes.erase(bytes.find_last_not_of(' ') + 1);
        return bytes;
    }

    FakePlatform fake;
    std::unique_ptr<Runtime> runtime;
};

}  // namespace rovan::testing
