// The screen writer: the console's bytes put into the cells of the screen
// model, the new-line step, the clear, and the frames that show the model.
// It writes nothing to standard output and raises nothing, so that the
// report and the key prompt of the ending use it as the printing does. It
// sends no frame of its own: the console does, once the ordered output has
// written what fell due before (see ScreenCheckpoint).
#pragma once

#include <string_view>

namespace rovan {

struct Runtime;
struct ConsoleState;

// Takes the start position from the terminal, the first time it is needed.
void settleStartPosition(Runtime& runtime);
// The screen as it stands becomes the checkpoint (see ScreenCheckpoint).
void saveScreenCheckpoint(ConsoleState& console);
// The first operation that touches the screen hides the cursor for the rest
// of the run and, when the program started on the last row, first makes
// room for the output above it.
void beginScreenUse(Runtime& runtime);

// Each byte through the screen writer, runs of plain bytes at once.
void screenWrite(Runtime& runtime, std::string_view text);
// The new-line step of a line end.
void screenEndLine(Runtime& runtime);
// Every cell blanks; the output position goes to the top left.
void screenClear(Runtime& runtime);
// Bytes that show as themselves and fit the rest of the row (the caller
// has checked), put into their cells at once.
void screenPutFitting(Runtime& runtime, std::string_view bytes);

// What the ending shows on the screen, the error report and the key prompt:
// the text through the screen writer as it stands, without the line-fit
// rule, then a line end when asked. Only while standard output is the
// console. Not held in the ordered output: after a raise nothing more is
// cut (see ScreenCheckpoint).
void showOnScreen(Runtime& runtime, std::string_view text, bool endLine);

// A frame now, with the terminal's cursor at the output position: before
// anything else writes to the terminal, and before a wait.
void presentScreen(Runtime& runtime);
// The last frame, after which the display shows the cursor again at the
// output position and gives the screen back.
void finishScreen(Runtime& runtime);

}  // namespace rovan
