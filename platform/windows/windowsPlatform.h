// The real platform on Windows: the Win32 API behind the Platform interface
// (the class is HostPlatform, platform/hostPlatform.h; this header holds what
// the Windows host keeps for it).
// Its pieces live in three files by service: process.cpp (process,
// exceptions, console control events, environment, standard output),
// console.cpp (the screen and the keyboard on the console), files.cpp
// (files). windows.h stays inside those files: this header is seen from
// main, above the platform layer.
//
// How the services map onto Windows:
// - Command tail: GetCommandLineW less the program's name (Windows' rule:
//   up to the closing quote, else the first blank or tab), the rest as
//   typed, quotes included, in the OEM code page (a character that it lacks
//   is "?", never a look-alike). A first word of the tail that begins with a
//   double quote is the quoted name, up to the closing quote by the same
//   rule. Host names go back to UTF-16 through the same code page.
// - Names outside the OEM code page: a component holding such a character
//   is looked up by the form that the user typed (the command line's own
//   UTF-16 word whose OEM form it is); found, it stands in host paths in a
//   marked form that keeps the UTF-16 name, and on the DOS side with "?".
//   Listings and the working folder name such entries so too.
// - Drives: the real ones. The current folder's drive is the current
//   drive, whose paths stand below "/"; another letter is a drive when
//   GetDriveTypeW finds its root, and its own current folder is what
//   GetFullPathNameW makes of "X:". Listings name each entry by its long
//   name and by its short 8.3 name.
// - Opens: CreateFileW, OPEN_EXISTING or CREATE_NEW. A file opened for
//   writing only (dirlst.o) denies other writers (FILE_SHARE_READ); the
//   input shares everything. After the open, LockFileEx over the whole
//   file without waiting (shared for the input, exclusive for dirlst.o),
//   held until the handle closes; devices and pipes are not locked.
//   ERROR_SHARING_VIOLATION and ERROR_LOCK_VIOLATION, at the open, the lock,
//   a read or a write, are sharing conflicts. A conflict with the program's own input is not
//   another program's: that open shares writes, so that the same-file test
//   (volume serial number and file index) refuses it. FILE_TYPE_CHAR is a
//   device: it stands at position 0 and has no length; a console device
//   gets its console mode cleared as raw transfer.
// - Screen: the console display (console.cpp) paints the renderer's frames
//   in the console window's visible rows and columns (the model's at most
//   254 x 255 in its top left part; a clear blanks the whole window, as a
//   terminal's does): a frame's changed rows with one WriteConsoleOutputW,
//   the text area scrolled with ScrollConsoleScreenBuffer, the cursor placed
//   and hidden or shown with the console API, the start position read from
//   the screen buffer, from column 1 of the buffer. In a buffer taller than
//   the window the rows that leave the window stay above it, as type leaves
//   its lines: the window moves down, and at the buffer's end the console's
//   own line feeds drop its oldest lines. A window that changes size is
//   painted again, the output position in view. The beep is byte 7 written
//   to the console's output, its own bell, once the cursor stands in the
//   window. Every
//   console mode that the program changes (the key prompt's, a raw device
//   channel's) is kept in one place and put back on every way out.
//   Standard output that is not a console is redirected output.
// - Key prompt: FlushConsoleInputBuffer, then one key-down event (not a
//   lone Shift, Ctrl, Alt or lock key) with line input, echo and processed
//   input off. A console without a window (GetConsoleWindow null) has no
//   key to press: its input counts as redirected, so there is no prompt.
// - Process: Ctrl-C and Ctrl-Break ignored by a console control handler,
//   installed by a thread-local storage callback when the process attaches
//   (before the C runtime and every object of the program) and kept to the
//   end, which puts the console's modes back when the console is closed; the
//   arithmetic unit's exceptions through a vectored exception handler
//   (division by zero 11, the others 6); the load address from
//   GetModuleHandleW(nullptr); critical-error dialogs off, so that a drive
//   that is not ready answers with an error.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace rovan::platform {

// What the Windows host keeps for the run; HostPlatform (hostPlatform.h) is
// built on it.
struct HostState {
    // The program's handles are small numbers, as on Linux; each names a
    // Windows HANDLE in this table (nullptr: free).
    int addHandle(void* handle);
    void* handleOf(int handle) const;
    void* openOwnFileForWriting(const std::wstring& path);

    std::vector<void*> handles_;
};

}  // namespace rovan::platform
