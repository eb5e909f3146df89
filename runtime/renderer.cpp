#include "runtime/renderer.h"

#include <algorithm>
#include <cstring>

namespace rovan {

namespace {

constexpr Cell unknownCell{' ', 0};
// The clock is read only every so many ticks: a listing line costs far
// less than a frame interval.
constexpr unsigned ticksPerClockRead = 16;
// Rows that left the text area are kept until a frame, or until this many
// more than a text area's height have gathered.
constexpr size_t leavingBlock = 64;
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
    if (display_ == nullptr) return;
    shown_.assign(static_cast<size_t>(rows_) * columns_, unknownCell);
    shownFrame_ = platform::ShownFrame{shown_.data(), rows_, columns_, 0};
    leaving_.assign((areaRows_ + leavingBlock) * columns_, Cell{});
    leavingCount_ = 0;
}

void Renderer::beginScreen() {
    if (display_ == nullptr || begun_) return;
    begun_ = true;
    display_->begin(shownFrame_);
    lastFrame_ = clock_->monotonicMilliseconds();
}

void Renderer::noteClear() {
    if (!showing()) return;
    // What left the screen before the clear goes to the scrollback first.
    if (leavingCount_ > 0) sendScrolledRows(true);
    cleared_ = true;
}

void Renderer::noteScroll(const Cell* top) {
    if (!showing()) return;
    std::memcpy(&leaving_[leavingCount_ * columns_], top, columns_ * sizeof(Cell));
    if (++leavingCount_ * columns_ == leaving_.size()) sendScrolledRows(false);
}

void Renderer::noteBeep() {
    if (showing()) ++beeps_;
}

void Renderer::beforeLeavingRow(const Screen& model, uint8_t row, uint8_t column) {
    if (rowFrames_ && showing()) frame(model, row, column);
}

void Renderer::tick(const Screen& model, uint8_t row, uint8_t column) {
    if (!showing() || rowFrames_ || ++ticks_ < ticksPerClockRead) return;
    ticks_ = 0;
    if (clock_->monotonicMilliseconds() - lastFrame_ >= frameInterval) frame(model, row, column);
}

void Renderer::present(const Screen& model, uint8_t row, uint8_t column) {
    if (showing()) frame(model, row, column);
}

void Renderer::finish(const Screen& model, uint8_t row, uint8_t column) {
    if (!showing()) return;
    frame(model, row, column);
    finished_ = true;
    display_->end(row, column);
}

// The display scrolls first, reading its top rows from the frame as they
// stand; then the frame's rows move up, which with the ring moves no cells,
// and the rows that come in are blank.
void Renderer::sendScrolls() {
    while (unsentScrolls_ > 0) {
        const unsigned count = std::min(unsentScrolls_, areaRows_);
        display_->scroll(static_cast<uint8_t>(count));
        unsentScrolls_ -= count;
        shownFrame_.firstRow = static_cast<uint8_t>((shownFrame_.firstRow + count) % areaRows_);
        for (unsigned number = areaRows_ - count + 1; number <= areaRows_; ++number) {
            Cell* row = shownRow(number);
            std::fill(row, row + columns_, Cell{});
        }
    }
}

Cell* Renderer::shownRow(unsigned number) {
    return const_cast<Cell*>(shownFrame_.row(static_cast<uint8_t>(number)));
}

// A cell whose look is not known (the shell's text before the first clear)
// is left as the terminal has it while the model holds a blank there: the
// model starts blank without the terminal being so.
void Renderer::showRow(unsigned number, const Cell* now) {
    Cell* before = shownRow(number);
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
// left the model, in order, each once. Each row still on the display that
// is to leave is made to show what it held when it left (it may have been
// overwritten since the last frame); then the text area scrolls a row at a
// time, and each row that came in and left again between two frames is
// written on the bottom row as it comes in, so that it too leaves by the
// top: a fast listing thus sends its rows as cat would, one line each.
void Renderer::sendScrolledRows(bool all) {
    if (cleared_) {
        display_->clear();
        std::fill(shown_.begin(), shown_.end(), Cell{});
        cleared_ = false;
    }
    const size_t noted = leavingCount_;
    if (noted == 0) return;
    const size_t steps = all ? noted : noted > areaRows_ ? noted - areaRows_ : 0;
    for (size_t index = 0; index < std::min<size_t>(noted, areaRows_); ++index)
        showRow(index + 1, leavingRow(index));
    for (size_t step = 0; step < steps; ++step) {
        ++unsentScrolls_;
        if (step + areaRows_ < noted) {
            sendScrolls();
            showRow(areaRows_, leavingRow(step + areaRows_));
        }
    }
    sendScrolls();
    leavingCount_ = noted - steps;
    std::memmove(leaving_.data(), leavingRow(steps), leavingCount_ * columns_ * sizeof(Cell));
}

void Renderer::frame(const Screen& model, uint8_t row, uint8_t column) {
    for (int round = 0; round < framesPerPresent; ++round) {
        sendScrolledRows(true);
        // The counter is wider than a row number: on a screen of 255 rows a
        // byte would wrap to 0 after the last row.
        for (unsigned number = 1; number <= rows_; ++number)
            showRow(number, &model.at(static_cast<uint8_t>(number), 1));
        display_->cursor(row, std::min(column, columns_), false);
        for (; beeps_ > 0; --beeps_) display_->beep();
        if (display_->present()) break;
        // What the display showed may be gone: it is painted whole.
        std::fill(shown_.begin(), shown_.end(), unknownCell);
        cleared_ = true;
    }
    lastFrame_ = clock_->monotonicMilliseconds();
}

}  // namespace rovan
