// The Windows platform's names for the system's failures, which the run-time
// services turn into run-time errors.
#include <gtest/gtest.h>

#include "platform/windows/internal.h"

namespace rovan::platform {
namespace {

TEST(FaultFromError, NamesEachFailureTheRunTimeTellsApart) {
    const struct {
        DWORD error;
        Fault fault;
    } cases[] = {
        {ERROR_SUCCESS, Fault::none},
        {ERROR_FILE_NOT_FOUND, Fault::notFound},
        {ERROR_PATH_NOT_FOUND, Fault::notDirectory},
        {ERROR_ACCESS_DENIED, Fault::accessDenied},
        {ERROR_WRITE_PROTECT, Fault::readOnlyFs},
        {ERROR_SHARING_VIOLATION, Fault::lockConflict},
        {ERROR_LOCK_VIOLATION, Fault::lockConflict},
        {ERROR_TOO_MANY_OPEN_FILES, Fault::tooManyOpen},
        {ERROR_FILENAME_EXCED_RANGE, Fault::nameTooLong},
        {ERROR_DISK_FULL, Fault::noSpace},
        {ERROR_HANDLE_DISK_FULL, Fault::noSpace},
        // Not ready; a medium of a kind unknown; every other fault of a disk.
        {ERROR_NOT_READY, Fault::noMedium},
        {ERROR_NOT_DOS_DISK, Fault::mediumType},
        {ERROR_UNRECOGNIZED_MEDIA, Fault::mediumType},
        {ERROR_CRC, Fault::ioError},
        {ERROR_SEEK, Fault::ioError},
        {ERROR_SECTOR_NOT_FOUND, Fault::ioError},
        {ERROR_READ_FAULT, Fault::ioError},
        {ERROR_GEN_FAILURE, Fault::ioError},
        {ERROR_INVALID_DRIVE, Fault::noDevice},
        {ERROR_NEGATIVE_SEEK, Fault::badSeek},
        {ERROR_FILE_EXISTS, Fault::exists},
        {ERROR_INVALID_HANDLE, Fault::other},
    };
    for (const auto& entry : cases) EXPECT_EQ(windows::faultFromError(entry.error), entry.fault) << entry.error;
}

TEST(HostNames, ANameTheCodePageLacksTravelsInItsOwnFormAndShowsWithQuestionMarks) {
    const struct {
        std::wstring name;
        std::string textForm;  // empty: whatever the code page makes of it
    } cases[] = {
        {L"dir.lst", "dir.lst"},
        {L"Program Files", "Program Files"},
        {L"zdj\u0119cia", ""},
        {L"\u65e5\u672c", "?" "?"},
        {L"a\u65e5b.lst", "a?b.lst"},
    };
    for (const auto& entry : cases) {
        const std::string host = windows::hostNameFromWide(entry.name);
        EXPECT_EQ(windows::wideFromHostName(host), entry.name);
        if (!entry.textForm.empty()) {
            EXPECT_EQ(textFormOfHostName(host), entry.textForm);
        }
        EXPECT_EQ(host.front() == wideNameMark, windows::wideFromOem(windows::oemFromWide(entry.name)) != entry.name);
        // The system's path keeps the name itself, wherever it stands.
        EXPECT_EQ(windows::systemPath("/pcb/" + host + "/dir.lst"),
                  windows::currentRoot() + L"\\pcb\\" + entry.name + L"\\dir.lst");
    }
    // No look-alike stands in for a character the code page lacks: a
    // full-width backslash must not become a separator.
    EXPECT_EQ(windows::oemFromWide(L"\uff3c\u65e5"), "?" "?");
}

}  // namespace
}  // namespace rovan::platform
