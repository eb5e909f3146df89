// The console's throughput: the screen writer into the model, the redirected
// writer into its block buffer, and what the renderer sends to a real pty.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include "runtime/console.h"
#include "runtime/runtime.h"
#include "runtime/screen.h"
#include "tests/fake/fakePlatform.h"

namespace {

using rovan::Runtime;
using rovan::testing::FakePlatform;

const std::string text3 = "Files of the month, sorted by name.";

std::unique_ptr<Runtime> startedConsole(FakePlatform& fake, bool redirected, bool shown) {
    fake.outputIsConsole = !redirected;
    fake.inputIsConsole = true;
    fake.terminal.present = shown;
    auto runtime = std::make_unique<Runtime>(fake);
    rovan::startConsole(*runtime);
    rovan::clearScreen(*runtime);
    return runtime;
}

// One screen line as the listing prints it; returns the cells it fills.
size_t printScreenLine(Runtime& runtime, int record) {
    const std::string number = " " + std::to_string(record);
    rovan::printItem(runtime, "     ");
    rovan::printItem(runtime, number);
    rovan::printItem(runtime, "           ");
    rovan::printLastItem(runtime, text3);
    return 5 + number.size() + 11 + text3.size();
}

void screenWriter(benchmark::State& state) {
    FakePlatform fake;
    auto runtime = startedConsole(fake, false, false);
    size_t cells = 0;
    int record = 1;
    for (auto _ : state) {
        cells += printScreenLine(*runtime, record);
        record = record == 32767 ? 1 : record + 1;
    }
    state.SetBytesProcessed(static_cast<int64_t>(cells));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(screenWriter);

// The text area's scroll of a screen of 25, 100 and 255 rows: it should
// cost the same whatever the height. Second argument 1: the screen is shown
// on a display, and the model records each row that leaves its top.
void textAreaScroll(benchmark::State& state) {
    rovan::Screen screen;
    const auto rows = static_cast<uint8_t>(state.range(0));
    screen.reset(rows, 80, 7, state.range(1) != 0);
    for (auto _ : state) {
        screen.scrollUp(1, static_cast<uint8_t>(rows - 1), 7);
        screen.put(static_cast<uint8_t>(rows - 1), 1, text3, 7);
        benchmark::DoNotOptimize(screen.row(1));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(textAreaScroll)->ArgsProduct({{25, 100, 255}, {0, 1}});

void redirectedWriter(benchmark::State& state) {
    FakePlatform fake;
    auto runtime = startedConsole(fake, true, false);
    size_t bytes = 0;
    int record = 1;
    for (auto _ : state) {
        bytes += printScreenLine(*runtime, record) + 2;
        record = record == 32767 ? 1 : record + 1;
        // The fake keeps everything written; keep its memory bounded.
        if (fake.standardOutput.size() > (1u << 22)) {
            fake.standardOutput.clear();
            fake.standardOutputWrites.clear();
            fake.events.clear();
        }
    }
    rovan::flushConsoleOutput(*runtime);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(redirectedWriter);

// Sends the bytes through a pty with the tty's usual output processing and
// counts what arrives on the terminal's side.
size_t bytesThroughPty(const std::string& bytes) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return 0;
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) return 0;
    size_t arrived = 0;
    std::thread reader([&] {
        char buffer[65536];
        for (;;) {
            const ssize_t got = read(master, buffer, sizeof buffer);
            if (got <= 0) break;
            arrived += static_cast<size_t>(got);
        }
    });
    for (size_t sent = 0; sent < bytes.size();) {
        const ssize_t written = write(slave, bytes.data() + sent, bytes.size() - sent);
        if (written <= 0) break;
        sent += static_cast<size_t>(written);
    }
    tcdrain(slave);
    close(slave);  // the reader then sees the end
    reader.join();
    close(master);
    return arrived;
}

// 10,000 screen lines of printable text: bytes sent per cell written.
void screenBytesPerCell(benchmark::State& state) {
    double perCell = 0;
    double perCellAtTerminal = 0;
    for (auto _ : state) {
        FakePlatform fake;
        auto runtime = startedConsole(fake, false, true);
        size_t cells = 0;
        for (int record = 1; record <= 10000; ++record) cells += printScreenLine(*runtime, record);
        rovan::endConsole(*runtime);
        perCell = static_cast<double>(fake.screenBytes.size()) / static_cast<double>(cells);
        state.PauseTiming();
        perCellAtTerminal = static_cast<double>(bytesThroughPty(fake.screenBytes)) / static_cast<double>(cells);
        state.ResumeTiming();
    }
    state.counters["bytesPerCell"] = perCell;
    state.counters["bytesPerCellAtTerminal"] = perCellAtTerminal;
}
BENCHMARK(screenBytesPerCell)->Unit(benchmark::kMillisecond);

}  // namespace
