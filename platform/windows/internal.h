// What the three pieces of the Windows platform share. Only these sources
// include it: it brings in windows.h.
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
