#include "runtime/renderer.h"

#include <algorithm>

namespace rovan {

namespace {

constexpr Cell unknownCell{' ', 0};
// The clock is read only every so many ticks: a listing line costs far
// less than a frame interval.
constexpr unsigned ticksPerClockRead = 16;

}  // namespace

void Renderer::start(bool shown, bool teletype, uint8_t rows, uint8_t columns) {
    shown_ = shown;
    teletype_ = teletype;
    rows_ = rows;
    columns_ = columns;
    if (!shown_) return;
    shownCells_.assign(static_cast<size_t>(rows_) * columns_, unknownCell);
    touched_.assign(rows_, Span{});
}

void Renderer::beginScreen(platform::Platform& display) {
    if (!shown_ || begun_) return;
    begun_ = true;
    display.beginDisplay();
    lastFrame_ = display.monotonicMilliseconds();
}

void Renderer::noteClear() {
    if (!shown_) return;
    cleared_ = true;
    scrolls_ = 0;
    std::fill(touched_.begin(), touched_.end(), Span{});
}

void Renderer::noteScroll() {
    if (!shown_) return;
    ++scrolls_;
    // The touched columns move up with their rows; the row that comes in
    // is blank on the terminal too, once the scroll is shown.
    const size_t areaRows = rows_ > 1 ? rows_ - 1u : 1u;
    std::copy(touched_.begin() + 1, touched_.begin() + static_cast<std::ptrdiff_t>(areaRows), touched_.begin());
    touched_[areaRows - 1] = Span{};
}

void Renderer::noteCells(uint8_t row, uint8_t column, size_t count) {
    if (!shown_ || count == 0 || row < 1 || row > rows_ || column < 1 || column > columns_) return;
    const auto last = static_cast<uint8_t>(std::min<size_t>(column + count - 1, columns_));
    Span& span = touched_[row - 1u];
    if (span.first == 0) {
        span = Span{column, last};
    } else {
        span.first = std::min(span.first, column);
        span.last = std::max(span.last, last);
    }
}

void Renderer::noteBeep() {
    if (shown_) ++beeps_;
}

void Renderer::beforeLineEnd(platform::Platform& display, const Screen& model, uint8_t row, uint8_t column) {
    if (teletype_) present(display, model, row, column);
}

void Renderer::tick(platform::Platform& display, const Screen& model, uint8_t row, uint8_t column) {
    if (!shown_ || !begun_ || teletype_ || ++ticks_ < ticksPerClockRead) return;
    ticks_ = 0;
    if (display.monotonicMilliseconds() - lastFrame_ >= frameInterval) present(display, model, row, column);
}

void Renderer::present(platform::Platform& display, const Screen& model, uint8_t row, uint8_t column) {
    if (!shown_ || !begun_ || finished_) return;
    if (cleared_) {
        display.clearDisplay();
        std::fill(shownCells_.begin(), shownCells_.end(), Cell{});
        cleared_ = false;
    }
    const unsigned areaRows = rows_ > 1 ? rows_ - 1u : 1u;
    const auto rowBegin = [this](unsigned number) {
        return shownCells_.begin() + static_cast<std::ptrdiff_t>((number - 1) * columns_);
    };
    if (scrolls_ > 0 && scrolls_ < areaRows) {
        display.scrollDisplay(static_cast<uint8_t>(scrolls_));
        std::copy(rowBegin(1 + scrolls_), rowBegin(areaRows + 1), rowBegin(1));
        std::fill(rowBegin(areaRows + 1 - scrolls_), rowBegin(areaRows + 1), Cell{});
    } else if (scrolls_ > 0) {
        // Everything in the text area has scrolled away: it is painted
        // again whole, over whatever the terminal still shows.
        std::fill(rowBegin(1), rowBegin(areaRows + 1), unknownCell);
        for (unsigned number = 1; number <= areaRows; ++number) touched_[number - 1] = Span{1, columns_};
    }
    scrolls_ = 0;

    // The counter is wider than a row number: on a screen of 255 rows a
    // byte would wrap to 0 after the last row, and reach outside the rows.
    for (unsigned number = 1; number <= rows_; ++number) {
        Span& span = touched_[number - 1u];
        if (span.first == 0) continue;
        const Cell* now = &model.cells[static_cast<size_t>(number - 1) * columns_];
        Cell* before = &*rowBegin(number);
        // From the first touched column, so that a row printed from its
        // start goes out as one run of text, to the last one that differs.
        const unsigned first = span.first;
        unsigned last = span.last;
        while (last >= first && now[last - 1] == before[last - 1]) --last;
        if (first <= last) {
            display.showCells(static_cast<uint8_t>(number), static_cast<uint8_t>(first), now + first - 1,
                              last - first + 1);
            std::copy(now + first - 1, now + last, before + first - 1);
        }
        span = Span{};
    }
    display.placeDisplayCursor(row, std::min(column, columns_), false);
    for (; beeps_ > 0; --beeps_) display.beep();
    display.presentFrame();
    lastFrame_ = display.monotonicMilliseconds();
}

void Renderer::finish(platform::Platform& display, const Screen& model, uint8_t row, uint8_t column) {
    if (!shown_ || !begun_ || finished_) return;
    present(display, model, row, column);
    finished_ = true;
    display.endDisplay(row, column);
}

}  // namespace rovan
