// DOS file names on a Linux host. A name is resolved twice over, side by
// side: into the DOS path that the naming rules, the 128-character limit and
// the same-file test work on, and into the host path that is opened. These
// helpers are pure: they look at the host only through the lister they are
// given, and report a refusal as an error code for their caller to raise.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "runtime/errors.h"
#include "runtime/text.h"

namespace rovan {

// The longest resolved DOS path, drive and separators included.
constexpr size_t maximumPathLength = 128;

struct ResolvedPath {
    ErrorCode error = errorCode::none;
    Text dosPath;          // "C:\PCB\DIR.LST"
    std::string hostPath;  // "/pcb/dir.lst", or the name a missing file is created under
    // A directory part of the name matches nothing on the host, so the open
    // reports a missing path rather than creating the file.
    bool directoryMissing = false;
};

// Lists the entries of a host directory (without "." and "..").
using DirectoryLister = std::function<platform::DirectoryListing(const std::string& hostPath)>;

// workingDirectory is the process's working directory as an absolute host
// path, or nullopt when it cannot be read.
ResolvedPath resolvePath(std::string_view name, const std::optional<std::string>& workingDirectory,
                         const DirectoryLister& listDirectory);

// A drive's root and current folder by its letter, nullopt for a drive that
// has no root.
using DriveLookup = std::function<std::optional<platform::DriveRoot>(char letter)>;

// The same on a host with drives: a name without a drive letter stands on
// currentDrive.
ResolvedPath resolvePath(std::string_view name, char currentDrive, const DriveLookup& drives,
                         const DirectoryLister& listDirectory);

// KYBD:, SCRN:, CONS:, COM1:, COM2:, LPT1:, LPT2:, LPT3: or PIPE:, in any
// letter case, followed by anything.
bool isDeviceName(std::string_view name);

// A "*" or "?" in the last component of a resolved DOS path.
bool hasWildcardInLastComponent(std::string_view dosPath);

// The eight-and-three form that a directory component of the working
// directory takes on the DOS side: upper case, shortened where the naming
// rules shorten, and never refused.
Text foldDirectoryComponent(std::string_view hostComponent);

}  // namespace rovan
