// The DOS host: DOS's own services (INT 21h), the BIOS (INT 10h,
// the BIOS data area) and the PC's text-mode video memory behind the
// Platform interface (HostPlatform, platform/hostPlatform.h). Its pieces live in
// three files by service: process.cpp (the command tail, the environment,
// break checking, the critical-error handler and the traps, standard
// output, the end), screen.cpp (the text screen and the keyboard), files.cpp
// (files and drives). The calls themselves are in dosCalls.h.
//
// How the services map onto DOS:
// - Command tail: offset 129 of the program segment prefix, to its CR, as
//   one text; DOS quotes nothing, so there is no quoted name.
// - Console: IOCTL 4400h on handles 0 and 1; a character device with the
//   standard input or standard output bit is the console.
// - Screen: the video memory of the mode in force (B000h for mode 7, else
//   B800h, from the active page's start), its size from the BIOS data area,
//   the cursor placed and its shape set through INT 10h; no scrollback. The
//   bell and what is written to standard output while it is the console go
//   through the BIOS teletype, never through a DOS console function, which
//   would look for Ctrl-C.
// - Key prompt: INT 21h AX 0C07h (flush, then read without echo and
//   without a Ctrl-C check); an extended key's second byte is read too.
// - Break checking: INT 21h AX 3300h/3301h.
// - Faults: INT 24h answers "fail" and notes the kind, which the failing
//   call then reports; INT 0 and INT 4 raise the arithmetic errors. The
//   earlier vectors are put back at the end.
// - Files: handles (3Ch/5Bh, 3Dh with a sharing mode, 3Eh, 3Fh, 40h, 42h),
//   the drives and their current folders (19h, 47h), find first and next
//   (4Eh/4Fh) for the lookups and listings of the names.
// - Memory: the image's data segment (64 KB) is all the program keeps; the
//   start gives back the rest (4Ah). The end is 4Ch.
//
// This header holds what the pieces share.
#pragma once

#include <cstdint>

#include "platform/display.h"
#include "platform/platform.h"

namespace rovan::platform::dos {

// The PC's text screen: the renderer's cells into video memory.
class PcScreenDisplay final : public Display {
public:
    void open();  // reads the mode, size and cursor from the BIOS
    uint8_t columns() const { return columns_; }
    uint8_t rows() const { return rows_; }

    void begin(const ShownFrame& shown) override;
    void clear() override;
    void scroll(uint8_t count) override;
    void cells(uint8_t row, uint8_t column, const ScreenCell* cells, size_t count) override;
    void cursor(uint8_t row, uint8_t column, bool visible) override;
    void beep() override;
    bool present() override;
    // A PC's text screen has no scrollback.
    bool keepsScrolledRows() const override { return false; }
    void end(uint8_t row, uint8_t column) override;

    // Puts the cursor's shape back, whatever the run reached.
    void restoreCursorShape();

private:
    uint16_t offsetOf(uint8_t row, uint8_t column) const;
    void placeCursor(uint8_t row, uint8_t column);

    uint16_t segment_ = 0xB800;
    uint16_t pageStart_ = 0;
    uint8_t page_ = 0;
    uint8_t columns_ = 80;
    uint8_t rows_ = 25;
    uint16_t savedShape_ = 0;
    bool begun_ = false;
    bool hidden_ = false;
};

// The run's one text screen (screen.cpp), kept beside the sources, so that
// the emergency exit can put its cursor back too.
PcScreenDisplay& pcScreen();

// The fault that a failed DOS call reported: its error code, or the kind
// that the critical-error handler noted during the call.
Fault faultOfDosError(uint16_t errorCode);
// Forgets the critical-error handler's last note: called before each call
// whose failure is mapped.
void clearCriticalFault();

// Whether the standard handle is a character device with the console bit
// of its direction.
bool handleIsConsole(uint16_t handle);

// Bytes through the BIOS teletype, for standard output or standard error
// while they are the console: a DOS write to the console would look for
// Ctrl-C.
void writeThroughBios(const uint8_t* bytes, size_t length);

}  // namespace rovan::platform::dos
