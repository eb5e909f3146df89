// DOS file names on a host of today. A name is resolved twice over, side by
// side: into the DOS path that the naming rules, the 128-character limit and
// the same-file test work on, and into the host path that is opened. These
// helpers are pure: they look at the host only through the lookups they are
// given, and report a refusal as an error code for their caller to raise.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "runtime/errorState.h"
#include "runtime/text.h"

namespace rovan {

// The longest resolved DOS path, drive and separators included.
constexpr size_t maximumPathLength = 128;
// The longest current folder that DOS keeps for a drive, "\" and
// separators included, drive excluded: as much as the working folder
// counts toward maximumPathLength, however deep the host's is.
constexpr size_t maximumCurrentFolderLength = 64;

struct ResolvedPath {
    ErrorCode error = errorCode::none;
    Text dosPath;          // "C:\PCB\DIR.LST"
    std::string hostPath;  // "/pcb/dir.lst", or the name a missing file is created under
    // A directory part of the name matches nothing on the host, so the open
    // reports a missing path rather than creating the file.
    bool directoryMissing = false;
    // The host holds an entry of the name's last component: the name is
    // known to stand for an existing file (or folder).
    bool exists = false;
    // That entry is a folder (or a link to one), or the name ends as a
    // folder's does.
    bool isFolder = false;
    // A "*" or "?" in the last component of the DOS path that stands for
    // itself. A name found on the host by a form of its own, whose "?"
    // stands for a character the program's text lacks, has none.
    bool wildcardInLastComponent = false;
};

// The host as path resolution sees it: a folder's entries looked up one
// name at a time, and the folder listed as a stream where a lookup cannot
// settle which entry a name means.
struct HostNames {
    std::function<platform::EntryLookup(const std::string& folderHostPath, const std::string& name)> lookup;
    std::function<platform::Fault(const std::string& folderHostPath, const platform::EntryVisitor& visit)> list;
};

// What the listings of host folders showed, kept for a whole run, so that
// a folder is listed at most once for all the names that the run resolves
// in it. A listing keeps only the entries that can match one of those
// names: the one being resolved and those that the run said it will
// resolve later (expectName), so a folder of a million entries costs one
// pass and little memory.
class FolderCache {
public:
    FolderCache();
    ~FolderCache();
    FolderCache(const FolderCache&) = delete;
    FolderCache& operator=(const FolderCache&) = delete;

    // A name that the run will resolve later.
    void expectName(std::string_view name);
    // The folder changed (the program made a file in it): what its listing
    // showed no longer holds.
    void forget(const std::string& folderHostPath);

    struct Folders;
    Folders& folders() { return *folders_; }

private:
    std::unique_ptr<Folders> folders_;
};

// A drive's root and current folder by its letter, nullopt for a drive that
// has no root.
using DriveLookup = std::function<std::optional<platform::DriveRoot>(char letter)>;

// A name without a drive letter stands on currentDrive.
ResolvedPath resolvePath(std::string_view name, char currentDrive, const DriveLookup& drives, const HostNames& host,
                         FolderCache& folders);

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
