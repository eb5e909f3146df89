// The renderer alone: changes of a screen model in, the operations that it
// hands a display out, recorded by a display of the test's own.
#include "runtime/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/fake/fakeClock.h"

namespace rovan {
namespace {

using platform::ScreenCell;
using platform::ShownFrame;

// Writes every operation down as a word or two, and keeps what the screen
// shows as the operations alone make it (cells never written are "?");
// "lost" makes the next present answer that the screen was lost, after
// keptRows of the frame's scrolled rows reached the scrollback.
class RecordingDisplay final : public platform::Display {
public:
    void begin(const ShownFrame& shown) override {
        screen_.reset(shown.rows(), shown.columns(), ScreenCell{' ', 0});
        ops.push_back("begin");
    }
    void clear() override {
        for (uint8_t row = 1; row <= screen_.rows(); ++row)
            std::fill(screen_.row(row), screen_.row(row) + screen_.columns(), ScreenCell{});
        ops.push_back("clear");
    }
    void scroll(uint8_t count) override {
        ops.push_back("scroll " + std::to_string(count) + " [" + rowText(1) + "]");
        for (uint8_t row = 1; row <= count; ++row) {
            history.push_back(rowText(row));
            ++frameRows_;
        }
        screen_.scrollTextArea(count);
        for (unsigned row = screen_.rows() - count; row < screen_.rows(); ++row)
            std::fill(screen_.row(static_cast<uint8_t>(row)), screen_.row(static_cast<uint8_t>(row)) + screen_.columns(),
                      ScreenCell{});
    }
    void cells(uint8_t row, uint8_t column, const ScreenCell* cells, size_t count) override {
        std::string text;
        for (size_t index = 0; index < count; ++index) text += static_cast<char>(cells[index].byte);
        std::copy(cells, cells + count, screen_.row(row) + column - 1);
        ops.push_back("cells " + std::to_string(row) + "," + std::to_string(column) + " " + text);
    }
    void cursor(uint8_t row, uint8_t column, bool visible) override {
        ops.push_back("cursor " + std::to_string(row) + "," + std::to_string(column) + (visible ? " shown" : ""));
    }
    void beep() override { ops.push_back("beep"); }
    bool present() override {
        ops.push_back("present");
        const bool kept = !lost;
        if (lost) {
            // Those that did not get out leave the history again.
            history.resize(history.size() - (frameRows_ - std::min(frameRows_, keptRows)));
            kept_ = std::min(frameRows_, keptRows);
        }
        lost = false;
        frameRows_ = 0;
        return kept;
    }
    size_t scrolledRowsKept() const override { return kept_; }
    bool keepsScrolledRows() const override { return keeps; }
    void end(uint8_t row, uint8_t column) override {
        ops.push_back("end " + std::to_string(row) + "," + std::to_string(column));
    }

    std::string rowText(uint8_t row) const {
        std::string text;
        const ScreenCell* cells = screen_.row(row);
        for (size_t column = 0; column < screen_.columns(); ++column)
            text += cells[column].attribute == 0 ? '?' : static_cast<char>(cells[column].byte);
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    }

    std::vector<std::string> ops;
    // The rows that scrolled out of the top, in order.
    std::vector<std::string> history;
    bool lost = false;
    size_t keptRows = 0;
    // False: a display without a scrollback, which drops the rows leaving
    // its top.
    bool keeps = true;

private:
    platform::ScreenGrid screen_;
    size_t frameRows_ = 0;
    size_t kept_ = 0;
};

// A screen of 4 rows (a text area of 3) by 8 columns, its renderer and its
// display; the model is changed as the console would change it.
struct Rig {
    explicit Rig(bool rowFrames = false, bool keepsScrolledRows = true) {
        display.keeps = keepsScrolledRows;
        // As the console decides it.
        model.reset(4, 8, 7, rowFrames || display.keepsScrolledRows(), rowFrames);
        renderer.start(&display, rowFrames, clock, 4, 8);
        renderer.beginScreen();
        model.clear(7);
        present();
        display.ops.clear();
    }
    void put(uint8_t row, uint8_t column, std::string_view text) { model.put(row, column, text, 7); }
    void scroll() { model.scrollUp(1, 3, 7); }
    void present() { renderer.present(model, cursorRow, cursorColumn); }
    // As the console does after each print: a frame when one is due.
    void tick(uint8_t row, uint8_t column) {
        if (renderer.frameDue(model)) renderer.showFrame(model, row, column);
    }
    std::vector<std::string> take() {
        std::vector<std::string> ops = std::move(display.ops);
        display.ops.clear();
        return ops;
    }

    testing::FakeClock clock;
    Screen model;
    RecordingDisplay display;
    // Declared after the clock and the display that it is given, so it is destroyed before them.
    Renderer renderer;
    uint8_t cursorRow = 1;
    uint8_t cursorColumn = 1;
};

// A change may present and take frames of its own to set the scene; ops lists only what follows
// the last take, up to the present that the loop makes.
struct FrameCase {
    const char* name;
    std::function<void(Rig&)> change;
    std::vector<std::string> ops;
};

TEST(Renderer, SendsWhatChangedAsOperations) {
    const std::vector<FrameCase> cases = {
        {"nothing changed: the cursor only", [](Rig&) {}, {"cursor 1,1", "present"}},
        {"a row printed from its start is one run", [](Rig& rig) { rig.put(1, 1, "abc"); rig.cursorColumn = 4; },
         {"cells 1,1 abc", "cursor 1,4", "present"}},
        {"only the cells that differ, a few blanks before them included",
         [](Rig& rig) {
             rig.put(2, 1, "abcdefgh");
             rig.present();
             rig.take();
             rig.put(2, 4, "XY");
             rig.put(2, 8, "Z");
         },
         {"cells 2,4 XYfgZ", "cursor 1,1", "present"}},
        {"up to eight blanks before the change go with it",
         [](Rig& rig) { rig.put(3, 8, "q"); },
         {"cells 3,1        q", "cursor 1,1", "present"}},
        {"a scroll is a scroll, the row that left first made to hold what it held",
         [](Rig& rig) {
             rig.put(1, 1, "one");
             rig.put(2, 1, "two");
             rig.present();
             rig.take();
             rig.put(1, 1, "ONE");
             rig.scroll();
         },
         {"cells 1,1 ONE", "scroll 1 [ONE]", "cursor 1,1", "present"}},
        {"rows that came and went between two frames pass the bottom row in order",
         [](Rig& rig) {
             for (const char* line : {"r1", "r2", "r3", "r4", "r5"}) {
                 rig.put(3, 1, line);
                 rig.scroll();
             }
         },
         // The first two rows left blank; r1 to r3 left in turn, and r4
         // and r5 came in at the bottom as cat would print them, to stand
         // where the model has them.
         {"cells 3,1 r1", "scroll 1 []", "cells 3,1 r2", "scroll 1 []", "cells 3,1 r3", "scroll 1 [r1]",
          "cells 3,1 r4", "scroll 1 [r2]", "cells 3,1 r5", "scroll 1 [r3]", "cursor 1,1", "present"}},
        {"a clear, then the rows as they stand",
         [](Rig& rig) {
             rig.put(1, 1, "old");
             rig.present();
             rig.take();
             rig.model.clear(7);
             rig.put(2, 2, "new");
         },
         {"clear", "cells 2,1  new", "cursor 1,1", "present"}},
        {"rows that left before a clear still reach the scrollback first",
         [](Rig& rig) {
             rig.put(1, 1, "gone");
             rig.scroll();
             rig.model.clear(7);
         },
         {"cells 1,1 gone", "scroll 1 [gone]", "clear", "cursor 1,1", "present"}},
        {"each bell since the last frame, after the cursor",
         [](Rig& rig) {
             rig.model.ring();
             rig.model.ring();
         },
         {"cursor 1,1", "beep", "beep", "present"}},
        {"the cursor in the pending wrap stands on the last column",
         [](Rig& rig) {
             rig.put(1, 1, "12345678");
             rig.cursorColumn = 9;
         },
         {"cells 1,1 12345678", "cursor 1,8", "present"}},
        {"a screen lost at present is painted whole at once",
         [](Rig& rig) {
             rig.put(4, 1, "last");
             rig.present();
             rig.take();
             rig.display.lost = true;
         },
         {"cursor 1,1", "present", "clear", "cells 4,1 last", "cursor 1,1", "present"}},
    };
    for (const FrameCase& frameCase : cases) {
        Rig rig;
        frameCase.change(rig);
        rig.present();
        EXPECT_EQ(rig.take(), frameCase.ops) << frameCase.name;
    }
}

// A long run of rows between two frames is sent in blocks as it gathers,
// so that the renderer holds only a few of them: every row still reaches
// the scrollback once, in order, as it left.
TEST(Renderer, ManyRowsBetweenTwoFramesEachLeaveOnceInOrder) {
    Rig rig;
    std::vector<std::string> rows;
    for (int line = 1; line <= 500; ++line) {
        const std::string text = "n" + std::to_string(line);
        rig.put(3, 1, text);
        rig.scroll();
        rows.push_back(text);
        // A row is overwritten once it has gone up a row, before it leaves.
        if (line % 7 == 0) rig.put(2, 5, "X");
    }
    rig.present();
    // The rows that the text area held at the start left first, blank.
    ASSERT_EQ(rig.display.history.size(), 500u);
    for (size_t index = 0; index < 2; ++index) EXPECT_EQ(rig.display.history[index], "") << index;
    for (size_t index = 2; index < 500; ++index) {
        std::string expected = rows[index - 2];
        if ((index - 1) % 7 == 0) expected = expected.size() < 4 ? expected + std::string(4 - expected.size(), ' ') + "X" : expected.substr(0, 4) + "X";
        EXPECT_EQ(rig.display.history[index], expected) << "row " << index;
    }
    EXPECT_EQ(rig.display.rowText(1), "n499");
    EXPECT_EQ(rig.display.rowText(2), "n500");
    EXPECT_EQ(rig.display.rowText(3), "");
}

// A continue that cuts a frame short, after some of its rows on their way
// to the scrollback reached it: the others go again, in order, over a
// screen painted afresh, and the display ends showing the model.
TEST(Renderer, AFrameCutShortSendsAgainTheRowsThatDidNotReachTheScrollback) {
    for (const size_t keptRows : {size_t{0}, size_t{1}, size_t{4}, size_t{9}, size_t{10}}) {
        Rig rig;
        std::vector<std::string> rows;
        for (int line = 1; line <= 10; ++line) {
            const std::string text = "n" + std::to_string(line);
            if (line == 6) rig.model.clear(7);
            rig.put(3, 1, text);
            rig.scroll();
            rows.push_back(text);
        }
        rig.put(1, 1, "now");
        rig.display.lost = true;
        rig.display.keptRows = keptRows;
        rig.present();
        // Two blank rows from before, n1 to n3 scrolled out; the clear
        // takes n4 and n5 away unseen; then two blank rows and n6 to n8;
        // n9, overwritten, and n10 stay on the screen.
        const std::vector<std::string> expected = {"", "", "n1", "n2", "n3", "", "", "n6", "n7", "n8"};
        EXPECT_EQ(rig.display.history, expected) << keptRows << " rows kept";
        const std::vector<std::string> screen = {"now", "n10", "", ""};
        for (uint8_t row = 1; row <= 4; ++row)
            EXPECT_EQ(rig.display.rowText(row), screen[row - 1]) << keptRows << " rows kept, row " << int{row};
        const std::vector<std::string> ops = rig.take();
        EXPECT_EQ(std::count(ops.begin(), ops.end(), "present"), 2) << keptRows << " rows kept";
    }
}

TEST(Renderer, AFrameAtMostEveryIntervalWhileTheOutputFlows) {
    Rig rig;
    int frames = 0;
    for (int tick = 0; tick < 2000; ++tick) {
        rig.clock.clock = tick / 10;  // a tenth of a millisecond a tick
        rig.tick(1, 1);
        for (const std::string& op : rig.take()) frames += op == "present";
    }
    // 200 ms of output: about one frame in each 16 ms, never more.
    EXPECT_LE(frames, 200 / Renderer::frameInterval);
    EXPECT_GE(frames, 200 / Renderer::frameInterval - 2);
}

// A display of row frames is shown each row that the model recorded as the
// cursor left it, as it stood then, in the order of the record with the
// scrolls, clears and bells between; the row the cursor stands on only
// before a wait.
TEST(Renderer, RowFramesShowEachRowAsTheCursorLeftItInTheRecordsOrder) {
    Rig rig(true);
    rig.put(1, 1, "row");
    rig.clock.clock = 1000;
    for (int tick = 0; tick < 100; ++tick) rig.tick(1, 4);
    EXPECT_EQ(rig.take(), std::vector<std::string>{}) << "nothing left yet, and no row in part";
    rig.model.leave(1);
    rig.put(1, 1, "ROW");
    rig.model.ring();
    rig.put(3, 1, "end");
    rig.model.leave(3);
    rig.scroll();
    rig.put(3, 1, "next");
    rig.clock.clock = 2000;
    for (int tick = 0; tick < 16; ++tick) rig.tick(3, 5);
    EXPECT_EQ(rig.take(), (std::vector<std::string>{"cells 1,1 row", "cursor 1,1", "present", "beep", "cells 3,1 end",
                                                    "cursor 3,1", "present", "scroll 1 [row]"}));
    rig.renderer.present(rig.model, 3, 5);
    EXPECT_EQ(rig.take(), (std::vector<std::string>{"cells 3,1 next", "cursor 3,5", "present"}));
}

TEST(Renderer, TheLastFrameThenTheEndAndNothingAfter) {
    Rig rig;
    rig.put(2, 1, "bye");
    rig.renderer.finish(rig.model, 3, 1);
    rig.put(2, 1, "more");
    rig.present();
    rig.tick(3, 1);
    EXPECT_EQ(rig.take(), (std::vector<std::string>{"cells 2,1 bye", "cursor 3,1", "present", "end 3,1"}));
}

TEST(Renderer, BeforeTheFirstClearTheShellsTextStaysWhereTheModelIsBlank) {
    testing::FakeClock clock;
    Screen model;
    model.reset(4, 8, 7);
    RecordingDisplay display;
    Renderer renderer;
    renderer.start(&display, false, clock, 4, 8);
    renderer.beginScreen();
    model.put(2, 3, "hi", 7);
    renderer.present(model, 2, 5);
    EXPECT_EQ(display.ops, (std::vector<std::string>{"begin", "cells 2,1   hi", "cursor 2,5", "present"}));
    EXPECT_EQ(display.rowText(1), "????????") << "not known, and left alone";
    EXPECT_EQ(display.rowText(2), "  hi????");
}

}  // namespace
}  // namespace rovan

namespace rovan {
namespace {

// A display that drops the rows leaving its top is shown no scrolls and no
// record, and its model keeps none; yet every frame and the last screen
// show the same cells as on a display that keeps them, for a listing many
// times the screen's height, a clear and a bell among it.
TEST(Renderer, ADisplayKeepingNoScrolledRowsShowsTheSameScreens) {
    Rig kept(false, true);
    Rig dropped(false, false);
    std::vector<std::string> keptFrames;
    std::vector<std::string> droppedFrames;
    const auto screenOf = [](const Rig& rig) {
        std::string text;
        for (uint8_t row = 1; row <= 4; ++row) text += rig.display.rowText(row) + "|";
        return text;
    };
    const auto listing = [&](Rig& rig, std::vector<std::string>& frames) {
        uint8_t row = 1;
        for (int line = 1; line <= 40; ++line) {
            if (line == 17) {
                rig.model.clear(7);
                row = 1;
            }
            if (line == 23) rig.model.ring();
            if (row > 3) {
                rig.scroll();
                row = 3;
            }
            rig.put(row, 1, "line " + std::to_string(line));
            ++row;
            rig.clock.clock = line * 5;
            rig.tick(row, 1);
            if (line % 7 == 0) rig.present();
            const std::vector<std::string> ops = rig.take();
            if (std::ranges::count(ops, std::string("beep")) > 0) frames.push_back("beep");
            if (std::ranges::count(ops, std::string("present")) > 0) frames.push_back(screenOf(rig));
        }
        rig.renderer.finish(rig.model, row, 1);
        frames.push_back(screenOf(rig));
    };
    listing(kept, keptFrames);
    listing(dropped, droppedFrames);

    EXPECT_EQ(droppedFrames, keptFrames);
    EXPECT_EQ(droppedFrames.back(), "line 38|line 39|line 40||");
    EXPECT_GT(kept.model.eventCount(), 0u);
    EXPECT_EQ(dropped.model.recordRoom(), 0u);
    EXPECT_EQ(dropped.model.eventCount(), 0u);
    EXPECT_EQ(std::ranges::count(droppedFrames, std::string("beep")), 1);
    EXPECT_TRUE(dropped.display.history.empty());
    EXPECT_EQ(kept.display.history.size(), 13u + 21u);
}

}  // namespace
}  // namespace rovan
