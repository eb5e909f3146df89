// Path resolution on arbitrary names: no crash, no undefined behaviour, and
// every accepted name gives a DOS path within the limit on drive C:, the
// working folder counted as far as a DOS current folder could reach; the
// same with no host names to find, as where the system resolves DOS names.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/hostNames.h"

namespace {

using rovan::platform::EntryLookup;
using rovan::platform::EntryVisitor;
using rovan::platform::Fault;

// A host whose folders all hold the same few names, some of which differ only
// in letter case. Deeper folders can be searched but not listed, and deeper
// still neither.
const std::vector<std::string> hostEntries = {"dir.lst", "DIR.LST", "Dir.Lst", "abcdefghij", "ABCDEFGH.IJ", "pcb",
                                              "projects-2023", "my-board-dir.lst", "dir.lst.bak", ".dosbox",
                                              "v1.2.3", "a", "a,b.c", "...", "Mixed.Name", "MIXED.NAME"};

EntryLookup lookUp(const std::string& folder, const std::string& name) {
    EntryLookup lookup;
    if (folder.size() > 60) {
        lookup.fault = Fault::accessDenied;
        return lookup;
    }
    for (const std::string& entry : hostEntries)
        if (entry == name) {
            lookup.exists = true;
            lookup.hostName = name;
        }
    return lookup;
}

Fault listHost(const std::string& folder, const EntryVisitor& visit) {
    if (folder.size() > 40) return Fault::accessDenied;
    for (const std::string& entry : hostEntries) visit(entry);
    return Fault::none;
}

// Neither side of an accepted name holds a byte that a typed name may not
// hold, nor a way above the root.
bool isSound(const rovan::ResolvedPath& resolved) {
    const std::string_view dos = std::string_view(resolved.dosPath).substr(3);
    for (const char byte : dos)
        if (static_cast<unsigned char>(byte) < 32 || std::string_view("\"+,:;<=>[]|").find(byte) != std::string_view::npos)
            return false;
    const std::string& host = resolved.hostPath;
    return host.find("/../") == std::string::npos && host.find("/./") == std::string::npos &&
           !host.ends_with("/..") && !host.ends_with("/.");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const std::optional<std::string> workingDirectories[] = {
        std::string("/"), std::string("/home/me/projects-2025/.config"), std::nullopt,
        std::string("/aaaaaaaaaaaa/bbbbbbbbbbbbb/ccccccccccccc/dddddddddddd/eeeeeeeeeee/fffffffffff/ggggggggggg"),
    };
    const std::optional<std::string>& workingDirectory = workingDirectories[data[0] % 4];
    const std::string_view name(reinterpret_cast<const char*>(data + 1), size - 1);

    // A host without drives of its own: its root is C:, the only drive.
    const rovan::DriveLookup onlyDrive = [&workingDirectory](char letter) -> std::optional<rovan::platform::DriveRoot> {
        if (letter != 'C') return std::nullopt;
        return rovan::platform::DriveRoot{"", workingDirectory};
    };
    rovan::FolderCache folders;
    const rovan::ResolvedPath resolved =
        rovan::resolveOnHost(name, 'C', onlyDrive, rovan::HostNames{lookUp, listHost, nullptr}, folders);
    if (resolved.error == rovan::errorCode::none) {
        // The working folder counts only as far as a DOS current folder
        // could: a DOS path may be longer by what it has beyond that.
        size_t beyond = 0;
        if (workingDirectory) {
            rovan::FolderCache alone;
            const size_t working = rovan::resolveOnHost("", 'C', onlyDrive, rovan::HostNames{lookUp, listHost, nullptr}, alone)
                                       .dosPath.size() - 2;
            if (working > rovan::maximumCurrentFolderLength) beyond = working - rovan::maximumCurrentFolderLength;
        }
        if (resolved.dosPath.size() > rovan::maximumPathLength + beyond) __builtin_trap();
        if (resolved.dosPath.substr(0, 3) != "C:\\") __builtin_trap();
        if (resolved.hostPath.empty() || resolved.hostPath.front() != '/') __builtin_trap();
        if (!isSound(resolved)) __builtin_trap();
    } else if (resolved.error != rovan::errorCode::badFileName &&
               resolved.error != rovan::errorCode::deviceUnavailable) {
        __builtin_trap();
    }
    // A host whose system resolves DOS names: the same rules, and the path
    // that the system opens is the DOS path itself.
    const rovan::ResolvedPath dosOnly = rovan::resolvePath(name, 'C', onlyDrive, nullptr);
    if (dosOnly.error == rovan::errorCode::none) {
        if (dosOnly.hostPath != dosOnly.dosPath || dosOnly.dosPath.substr(0, 3) != "C:\\") __builtin_trap();
        if (dosOnly.hostFault != Fault::none) __builtin_trap();
    } else if (dosOnly.error != rovan::errorCode::badFileName &&
               dosOnly.error != rovan::errorCode::deviceUnavailable) {
        __builtin_trap();
    }
    rovan::isDeviceName(name);
    rovan::hasWildcardInLastComponent(resolved.dosPath);
    return 0;
}
