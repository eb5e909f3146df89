// The Windows host: the Win32 API behind the Platform interfaces
// (HostPlatform, platform/hostPlatform.h).
// Its pieces live in three files by service: process.cpp (process,
// exceptions, console control events, environment, standard output),
// console.cpp (the screen and the keyboard on the console), files.cpp
// (files).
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
//
// This header holds what the three pieces share. Only they and the host's
// own tests include it: it brings in windows.h.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace rovan::platform::windows {

// GetLastError's codes as the program's Fault. Shared by every piece.
Fault faultFromError(DWORD error);

// The program's bytes are in the console's OEM code page, as on DOS; the
// system calls take UTF-16.
std::wstring wideFromOem(std::string_view bytes);
std::string oemFromWide(std::wstring_view text);

// A host name for the program's host paths: the OEM form when the code
// page carries the name, else the marked form (platform.h, wideNameMark)
// that keeps the name itself; and the system's name back from either.
std::string hostNameFromWide(std::wstring_view name);
std::wstring wideFromHostName(std::string_view hostName);

// What follows the program's name on the command line (process.cpp).
std::wstring_view commandTailOf(std::wstring_view line);

// Closes every handle of the program's that is still open (files.cpp).
void closeEveryHandle();

// The root of the current folder's drive: "C:", or \\server\share for a network folder.
const std::wstring& currentRoot();

// The system's name for a host path of the program: "/pcb/dir.lst" stands
// below the root of the current drive.
std::wstring systemPath(const std::string& hostPath);

// --- The console (console.cpp) -------------------------------------

// The console's screen buffer and input, or INVALID_HANDLE_VALUE without a
// console. Opened once.
HANDLE consoleOutput();
HANDLE consoleInput();
bool isConsoleHandle(HANDLE handle);

// Bytes written to a standard stream that is the console, handed to the
// console as its own text (it lays them out and moves its cursor). Only
// what comes before the screen is opened goes this way (the NO87 line):
// everything the screen shows after that reaches it through the console
// display's frames. Fault::none, or the fault of the write that failed.
Fault writeConsoleText(HANDLE stream, const uint8_t* bytes, size_t length);

// The one record of console modes that the program changed: the key
// prompt's input mode and each raw device channel's. saveConsoleMode keeps
// the mode a handle had before a change; restoreConsoleMode puts it back and
// forgets it.
void saveConsoleMode(HANDLE handle, DWORD mode);
void restoreConsoleMode(HANDLE handle);

// Puts back everything the program changed on the console: every saved
// mode, and the cursor shown at the output. Called on every way out: the
// process's exit, and the control handler's thread when the console is
// closed, logged off or shut down.
void restoreConsoleForExit() noexcept;

}  // namespace rovan::platform::windows
