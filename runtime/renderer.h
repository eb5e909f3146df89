// Shows the screen model in frames. The console changes the model and tells
// the renderer when the text area scrolled (with the row that left its top),
// when the screen was cleared, and of each bell; the renderer alone keeps the
// last frame it showed, and a frame is the difference between that frame and
// the model now: a clear, the rows that left the top of the text area since
// the last frame, each once and in order, on their way to the terminal's
// scrollback, then the cells that differ, then the cursor and the bells.
// Frames go out at most about 60 times a second while the output flows, and
// always before the program waits, reports or ends; the states in between
// are never shown, as a PC's display showed its text memory only at each
// refresh. A display that prints rows as the cursor leaves them (a teletype)
// is shown a frame each time the cursor leaves a row instead.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/display.h"
#include "platform/platform.h"
#include "runtime/screen.h"

namespace rovan {

class Renderer {
public:
    static constexpr int64_t frameInterval = 16;  // milliseconds

    // display: null when there is nothing to show the screen on. rowFrames:
    // the display is shown a frame each time the cursor leaves a row, and no
    // other frames but those before a wait and at the end. The clock paces
    // the frames.
    void start(platform::Display* display, bool rowFrames, platform::Clock& clock, uint8_t rows,
               uint8_t columns);

    // The first screen operation: the display takes the screen.
    void beginScreen();
    void noteClear();
    // The text area is about to scroll: top is its top row as it leaves.
    void noteScroll(const Cell* top);
    void noteBeep();
    // The cursor is about to leave its row (a line end, a scroll, a clear,
    // a move to another row).
    void beforeLeavingRow(const Screen& model, uint8_t row, uint8_t column);
    // A frame if the last one is old enough.
    void tick(const Screen& model, uint8_t row, uint8_t column);
    // A frame now, with the cursor at the output position.
    void present(const Screen& model, uint8_t row, uint8_t column);
    // The last frame, then the display gives the screen back.
    void finish(const Screen& model, uint8_t row, uint8_t column);

    const platform::ShownFrame& shownFrame() const { return shownFrame_; }

private:
    bool showing() const { return display_ != nullptr && begun_ && !finished_; }
    Cell* shownRow(unsigned number);
    const Cell* leavingRow(size_t index) const { return &leaving_[index * columns_]; }
    // Sends the scrolls noted so far, all of them or all but the last
    // text-area's height (whose successors are not known yet).
    void sendScrolledRows(bool all);
    void sendScrolls();
    // Makes a row of the display show the cells, sending those that differ.
    void showRow(unsigned number, const Cell* now);
    void frame(const Screen& model, uint8_t row, uint8_t column);

    platform::Display* display_ = nullptr;
    platform::Clock* clock_ = nullptr;
    bool rowFrames_ = false;
    bool begun_ = false;
    bool finished_ = false;
    uint8_t rows_ = 25;
    uint8_t columns_ = 80;
    unsigned areaRows_ = 24;
    // The last frame shown, which the display may read.
    std::vector<Cell> shown_;
    platform::ShownFrame shownFrame_;
    // The rows that left the top of the text area since the last frame, as
    // they left it, oldest first; at most a text area's height and a block
    // more are kept before they are sent.
    std::vector<Cell> leaving_;
    size_t leavingCount_ = 0;
    // Scrolls of the display not yet handed over, joined into one.
    unsigned unsentScrolls_ = 0;
    bool cleared_ = false;
    unsigned beeps_ = 0;
    unsigned ticks_ = 0;
    int64_t lastFrame_ = 0;
};

}  // namespace rovan
