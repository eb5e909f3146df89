// The renderer's frames: the model's record and cells against the last frame.
#include "runtime/renderer.h"

#include <algorithm>
#include <cstring>

namespace rovan {

namespace {

constexpr Cell unknownCell{' ', 0};
// The clock is read only every so many ticks: a listing line costs far
// less than a frame interval.
constexpr unsigned ticksPerClockRead = 16;
// A display that loses its screen while a frame goes out (a continue) is
// painted whole again at once, a few times at most.
constexpr int framesPerPresent = 3;
// Blanks sent before a row's first change rather than moving the cursor
// past them.
constexpr unsigned blankLead = 8;

}  // namespace

void Renderer::start(platform::Display* display, bool rowFrames, platform::Clock& clock, uint8_t rows,
                     uint8_t columns) {
    display_ = display;
    clock_ = &clock;
    rowFrames_ = rowFrames;
    rows_ = std::max<uint8_t>(rows, 2);
    columns_ = std::max<uint8_t>(columns, 1);
    areaRows_ = rows_ - 1u;
    eventsShown_ = 0;
    bellsShown_ = 0;
    clearsShown_ = 0;
    if (display_ != nullptr) shown_.reset(rows_, columns_, unknownCell);
}

void Renderer::beginScreen() {
    if (display_ == nullptr || begun_) return;
    begun_ = true;
    display_->begin(shown_);
    lastFrame_ = clock_->monotonicMilliseconds();
}

bool Renderer::frameDue(const Screen& model) {
    if (!showing()) return false;
    // The record must not wrap over rows that the display has not shown
    // (a model without a record has none to wait for).
    if (model.recordRoom() != 0 && model.eventCount() - eventsShown_ >= model.recordRoom() / 2) return true;
    if (++ticks_ < ticksPerClockRead) return false;
    ticks_ = 0;
    return clock_->monotonicMilliseconds() - lastFrame_ >= frameInterval;
}

void Renderer::present(const Screen& model, uint8_t row, uint8_t column) {
    if (showing()) frame(model, row, column, true);
}

void Renderer::finish(const Screen& model, uint8_t row, uint8_t column) {
    if (!showing()) return;
    frame(model, row, column, true);
    finished_ = true;
    display_->end(row, column);
}

uint64_t Renderer::firstUnshown(const Screen& model) const {
    const uint64_t count = model.eventCount();
    const uint64_t held = std::min<uint64_t>(count, model.recordRoom());
    return std::max(eventsShown_, count - held);
}

void Renderer::sendClear() {
    display_->clear();
    for (unsigned number = 1; number <= rows_; ++number) {
        Cell* row = shown_.row(static_cast<uint8_t>(number));
        std::fill(row, row + columns_, Cell{});
    }
}

void Renderer::sendRecord(const Screen& model, uint64_t first) {
    const uint64_t count = model.eventCount();
    if (rowFrames_) {
        for (; first < count; ++first) sendRowFrameEvent(model, first);
        return;
    }
    while (first < count) {
        if (model.event(first) == Screen::Event::cleared) {
            sendClear();
            ++first;
            continue;
        }
        uint64_t end = first;
        while (end < count && model.event(end) == Screen::Event::departed) ++end;
        sendDeparted(model, first, end, end == count);
        first = end;
    }
}

// A teletype prints the row that the cursor left as it stood then: the row,
// the cursor on it and a present, before the cursor goes elsewhere; it
// rings each bell where it came among them.
void Renderer::sendRowFrameEvent(const Screen& model, uint64_t number) {
    switch (model.event(number)) {
        case Screen::Event::cleared:
            sendClear();
            return;
        case Screen::Event::departed:
            ++unsentScrolls_;
            sendScrolls();
            return;
        case Screen::Event::rang:
            display_->beep();
            return;
        case Screen::Event::left: {
            const uint8_t row = model.leftRow(number);
            showRow(row, model.departedRow(number));
            display_->cursor(row, 1, false);
            display_->present();
            return;
        }
    }
}

// The display scrolls first; then the frame's rows move up, which with the
// ring moves no cells, and the rows that come in are blank.
void Renderer::sendScrolls() {
    while (unsentScrolls_ > 0) {
        const unsigned count = std::min(unsentScrolls_, areaRows_);
        display_->scroll(static_cast<uint8_t>(count));
        unsentScrolls_ -= count;
        shown_.scrollTextArea(count);
        for (unsigned number = areaRows_ - count + 1; number <= areaRows_; ++number) {
            Cell* row = shown_.row(static_cast<uint8_t>(number));
            std::fill(row, row + columns_, Cell{});
        }
    }
}

// A cell whose look is not known (the shell's text before the first clear)
// is left as the terminal has it while the model holds a blank there: the
// model starts blank without the terminal being so.
void Renderer::showRow(unsigned number, const Cell* now) {
    Cell* before = shown_.row(static_cast<uint8_t>(number));
    if (std::memcmp(now, before, columns_ * sizeof(Cell)) == 0) return;
    const auto same = [&](unsigned index) {
        return now[index] == before[index] || (before[index].attribute == 0 && now[index] == Cell{});
    };
    unsigned first = 0;
    while (first < columns_ && same(first)) ++first;
    if (first == columns_) return;
    // A few blanks before the first change go out too, so that a row
    // printed from its start is one run of text after a line end, where the
    // cursor stands at its first column already, and needs no cursor move.
    if (first <= blankLead && std::all_of(now, now + first, [](const Cell& cell) { return cell == Cell{}; }))
        first = 0;
    unsigned last = columns_ - 1;
    while (same(last)) --last;
    sendScrolls();
    display_->cells(static_cast<uint8_t>(number), static_cast<uint8_t>(first + 1), now + first, last - first + 1);
    std::copy(now + first, now + last + 1, before + first);
}

// The rows that left the text area reach the display's scrollback as they
// left the model, in order, each once. The rows are taken as one sequence:
// the departed rows, then, for the last run of them, the text area's rows
// as they stand now. The rows of the display are made to show the first
// rows of the sequence (those on the display already, unless they were
// overwritten since the last frame, need nothing); then the text area
// scrolls a row at a time, and each row of the sequence comes in on the
// bottom row as its turn comes, so that it too leaves by the top, or stands
// where the model has it once the last departed row has gone: a fast
// listing thus sends its rows as cat would, one line each.
void Renderer::sendDeparted(const Screen& model, uint64_t first, uint64_t end, bool modelFollows) {
    const uint64_t count = end - first;
    const auto rowOf = [&](uint64_t index) -> const Cell* {
        if (index < count) return model.departedRow(first + index);
        return modelFollows ? model.row(static_cast<uint8_t>(index - count + 1)) : nullptr;
    };
    for (uint64_t index = 0; index < areaRows_; ++index)
        if (const Cell* row = rowOf(index)) showRow(static_cast<unsigned>(index + 1), row);
    for (uint64_t step = 0; step < count; ++step) {
        ++unsentScrolls_;
        if (const Cell* row = rowOf(step + areaRows_)) {
            sendScrolls();
            showRow(areaRows_, row);
        }
    }
    sendScrolls();
}

uint64_t Renderer::pastKeptRows(const Screen& model, uint64_t first, size_t keptRows) const {
    const uint64_t count = model.eventCount();
    while (first < count && keptRows > 0) {
        if (model.event(first) == Screen::Event::departed) --keptRows;
        ++first;
    }
    return first;
}

void Renderer::frame(const Screen& model, uint8_t row, uint8_t column, bool atWait) {
    uint64_t first = firstUnshown(model);
    if (rowFrames_) {
        sendRecord(model, first);
        first = model.eventCount();
        // Each bell has rung where it came.
        bellsShown_ = model.bells();
        if (!atWait) {
            eventsShown_ = first;
            lastFrame_ = clock_->monotonicMilliseconds();
            return;
        }
    }
    for (int round = 0; round < framesPerPresent; ++round) {
        if (repaint_) {
            sendClear();
            repaint_ = false;
        }
        // A model without a record: a clear since the last frame blanks the
        // display, which the rows as they stand are then drawn over.
        if (model.recordRoom() == 0 && model.clears() != clearsShown_) sendClear();
        sendRecord(model, first);
        // The counter is wider than a row number: on a screen of 255 rows a
        // byte would wrap to 0 after the last row.
        for (unsigned number = 1; number <= rows_; ++number) showRow(number, model.row(static_cast<uint8_t>(number)));
        display_->cursor(row, std::min(column, columns_), false);
        for (; bellsShown_ < model.bells(); ++bellsShown_) display_->beep();
        if (display_->present()) {
            first = model.eventCount();
            break;
        }
        // What the display showed may be gone: the rows that did not reach
        // the scrollback go again, then the screen is painted whole.
        first = pastKeptRows(model, first, display_->scrolledRowsKept());
        repaint_ = true;
    }
    eventsShown_ = first;
    clearsShown_ = model.clears();
    lastFrame_ = clock_->monotonicMilliseconds();
}

}  // namespace rovan
