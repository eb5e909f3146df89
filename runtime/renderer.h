// Shows the screen model in frames. The console changes the model and tells
// the renderer which cells it touched, and when the text area scrolled or
// the screen was cleared; the renderer keeps the last frame it showed, and a
// frame is the difference between that frame and the model now: a clear, a
// scroll of the text area (capped at its height: a larger one repaints it),
// the cells that changed, then the cursor. Frames go out at most about 60
// times a second while the output flows, and always before anything else
// writes to the screen, before the program waits, and at the end; the states
// in between are never shown, as a PC's display showed its text memory only
// at each refresh. How a frame reaches the terminal is the platform's
// display's business.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "runtime/screen.h"

namespace rovan {

class Renderer {
public:
    static constexpr int64_t frameInterval = 16;  // milliseconds

    // shown: the screen is on a terminal; without one nothing is sent.
    // teletype: the terminal prints each row once as the cursor leaves it,
    // so every line end is preceded by a frame of its own.
    void start(bool shown, bool teletype, uint8_t rows, uint8_t columns);

    // The first screen operation: the display takes the screen.
    void beginScreen(platform::Platform& display);
    void noteClear();
    void noteScroll();
    void noteCells(uint8_t row, uint8_t column, size_t count);
    void noteBeep();
    // Called before each line end of the screen writer.
    void beforeLineEnd(platform::Platform& display, const Screen& model, uint8_t row, uint8_t column);
    // A frame if the last one is old enough.
    void tick(platform::Platform& display, const Screen& model, uint8_t row, uint8_t column);
    // A frame now, with the cursor at the output position.
    void present(platform::Platform& display, const Screen& model, uint8_t row, uint8_t column);
    // The last frame, then the display gives the screen back.
    void finish(platform::Platform& display, const Screen& model, uint8_t row, uint8_t column);

private:
    struct Span {
        uint8_t first = 0;  // 0: nothing touched in this row
        uint8_t last = 0;
    };

    bool shown_ = false;
    bool teletype_ = false;
    bool begun_ = false;
    bool finished_ = false;
    uint8_t rows_ = 25;
    uint8_t columns_ = 80;
    // The last frame shown. A cell of attribute 0 is one whose look the
    // renderer does not know (the shell's text before the program's first
    // clear), so any change of the model there is sent.
    std::vector<Cell> shownCells_;
    // The columns of each row of the model touched since the last frame.
    std::vector<Span> touched_;
    bool cleared_ = false;
    unsigned scrolls_ = 0;
    unsigned beeps_ = 0;
    unsigned ticks_ = 0;
    int64_t lastFrame_ = 0;
};

}  // namespace rovan
