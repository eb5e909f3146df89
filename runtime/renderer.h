// The renderer: shows the screen model on a display in frames. A frame is
// made from two things alone, the last frame shown and the model now: the
// events of the model's record since the last frame (the rows that left the
// top of the text area, each as it left, on their way to the display's
// scrollback, and the clears between them), then the cells that differ,
// then the cursor and the bells. Frames go out at most about 60 times a
// second while the output flows (and before the model's record fills),
// and always before the program waits, reports or ends; the states in
// between are never shown, as a PC's display showed its text memory only at
// each refresh. A display that prints rows as the cursor leaves them (a
// teletype) is shown, for each row that the model recorded as the cursor
// left it, that row, the cursor on it and a present, in the order of the
// record; the screen as it stands only before a wait and at the end.
#pragma once

#include <cstdint>

#include "platform/display.h"
#include "platform/platform.h"
#include "runtime/screen.h"

namespace rovan {

class Renderer {
public:
    static constexpr int64_t frameInterval = 16;  // milliseconds

    // display: null when there is nothing to show the screen on. rowFrames:
    // the display is shown the rows that the cursor left (the model records
    // them: see Screen::reset), and the screen as it stands only before a
    // wait and at the end. The clock paces the frames.
    void start(platform::Display* display, bool rowFrames, platform::Clock& clock, uint8_t rows,
               uint8_t columns);

    // The first screen operation: the display takes the screen.
    void beginScreen();
    // Whether a frame is due: the last is old enough, or the model's record
    // holds half of what it keeps.
    bool frameDue(const Screen& model);
    // A frame of the output as it flows (not before a wait): the console
    // sends one when one is due, once the ordered output has written the
    // file blocks due before it.
    void showFrame(const Screen& model, uint8_t row, uint8_t column) {
        if (showing()) frame(model, row, column, false);
    }
    // A frame now, with the cursor at the output position.
    void present(const Screen& model, uint8_t row, uint8_t column);
    // The last frame, then the display gives the screen back.
    void finish(const Screen& model, uint8_t row, uint8_t column);

private:
    bool showing() const { return display_ != nullptr && begun_ && !finished_; }
    // The first event of the model's record not shown yet that the record
    // still holds.
    uint64_t firstUnshown(const Screen& model) const;
    // The events from the first on: each run of departed rows, each clear.
    void sendRecord(const Screen& model, uint64_t first);
    // One event as a display of row frames takes it.
    void sendRowFrameEvent(const Screen& model, uint64_t number);
    void sendClear();
    // A run of departed rows; modelFollows: the text area's rows now come
    // after them, no clear between.
    void sendDeparted(const Screen& model, uint64_t first, uint64_t end, bool modelFollows);
    void sendScrolls();
    // Makes a row of the display show the cells, sending those that differ.
    void showRow(unsigned number, const Cell* now);
    // After a lost frame: the record's events from first on that are done,
    // those up to the last departed row that reached the scrollback.
    uint64_t pastKeptRows(const Screen& model, uint64_t first, size_t keptRows) const;
    // atWait: the screen as it stands too, which a display of row frames
    // is shown only before a wait and at the end.
    void frame(const Screen& model, uint8_t row, uint8_t column, bool atWait);

    platform::Display* display_ = nullptr;
    platform::Clock* clock_ = nullptr;
    bool rowFrames_ = false;
    bool begun_ = false;
    bool finished_ = false;
    uint8_t rows_ = 25;
    uint8_t columns_ = 80;
    unsigned areaRows_ = 24;
    // The last frame shown, which the display may read at present.
    platform::ShownFrame shown_;
    // The model's events and bells shown so far.
    uint64_t eventsShown_ = 0;
    uint64_t bellsShown_ = 0;
    uint64_t clearsShown_ = 0;
    // Scrolls of the display not yet handed over, joined into one.
    unsigned unsentScrolls_ = 0;
    // What the display showed is lost: the next frame clears it first.
    bool repaint_ = false;
    unsigned ticks_ = 0;
    int64_t lastFrame_ = 0;
};

}  // namespace rovan
