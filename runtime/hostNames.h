// The finding of host names: where a host's system does not resolve DOS
// names, each typed component is looked for in its host folder, ignoring
// letter case, by its long form and its eight-and-three one, asked of the
// host directly first and from a listing of the folder where that cannot
// settle it. Pure helpers over the lookups they are given.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "runtime/dosPaths.h"

namespace rovan {

// The host as the finding of names sees it: a folder's entries looked up
// one name at a time, and the folder listed as a stream where a lookup
// cannot settle which entry a name means.
struct HostNames {
    std::function<platform::EntryLookup(const std::string& folderHostPath, const std::string& name)> lookup;
    std::function<platform::Fault(const std::string& folderHostPath, const platform::EntryVisitor& visit)> list;
    // The folder's stamp, taken before it is listed; unset: never known.
    std::function<platform::FolderStamp(const std::string& folderHostPath)> stamp;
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
    // The folder was listed whole, and its stamp now is the one it had
    // then (a settled one): what the listing showed still holds, and need
    // not be read again.
    bool unchangedSinceListed(const std::string& folderHostPath, const HostNames& host) const;

    struct Folders;
    Folders& folders() { return *folders_; }

private:
    std::unique_ptr<Folders> folders_;
};

// Resolves the name with its components found among the host's entries.
ResolvedPath resolveOnHost(std::string_view name, char currentDrive, const DriveLookup& drives, const HostNames& host,
                           FolderCache& folders);

// The run's finding of host names behind one door: the run-time services
// reach it through makeNameSearch alone, so that a program for a host whose
// system resolves every DOS name can be built without it (ROVAN_HOST_NAMES
// off): runtime/systemNames.cpp's makeNameSearch then makes none, and each
// name is resolved as the system takes it.
class NameSearch {
public:
    virtual ~NameSearch() = default;
    // Resolves the name with its components found among the host's entries.
    virtual ResolvedPath resolve(std::string_view name, char currentDrive, const DriveLookup& drives) = 0;
    // See FolderCache.
    virtual void expectName(std::string_view name) = 0;
    virtual void forget(const std::string& folderHostPath) = 0;
    virtual bool unchangedSinceListed(const std::string& folderHostPath) = 0;
};

// The search over the host's files, which it keeps using for the run;
// null where the build has no finding of host names.
std::unique_ptr<NameSearch> makeNameSearch(platform::Files& files);

}  // namespace rovan
