#include "runtime/paths.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace rovan {

namespace {

// On a host without drives its root directory is drive C:, the only one.
constexpr char hostDrive = 'C';

uint8_t upperCase(uint8_t byte) { return byte >= 'a' && byte <= 'z' ? static_cast<uint8_t>(byte - 32) : byte; }
uint8_t lowerCase(uint8_t byte) { return byte >= 'A' && byte <= 'Z' ? static_cast<uint8_t>(byte + 32) : byte; }

bool isSeparator(char byte) { return byte == '\\' || byte == '/'; }

// Control bytes and the eleven characters that a DOS name may not hold.
bool isForbidden(uint8_t byte) {
    if (byte < 32) return true;
    constexpr std::string_view forbidden = "\"+,:;<=>[]|";
    return forbidden.find(static_cast<char>(byte)) != std::string_view::npos;
}

// Among host names that differ only in letter case, the all-lower-case one
// comes first, then the all-upper-case one, then the rest in byte order.
int caseRank(std::string_view name) {
    bool hasLower = false;
    bool hasUpper = false;
    for (char byte : name) {
        hasLower = hasLower || (byte >= 'a' && byte <= 'z');
        hasUpper = hasUpper || (byte >= 'A' && byte <= 'Z');
    }
    if (!hasUpper) return 0;
    if (!hasLower) return 1;
    return 2;
}

bool ranksBefore(const std::string& candidate, const std::string& best) {
    const int candidateRank = caseRank(candidate);
    const int bestRank = caseRank(best);
    return candidateRank < bestRank || (candidateRank == bestRank && candidate < best);
}

Text upperCaseText(std::string_view text) {
    Text raised(text);
    for (char& byte : raised) byte = static_cast<char>(upperCase(static_cast<uint8_t>(byte)));
    return raised;
}

Text lowerCaseText(std::string_view text) {
    Text lowered(text);
    for (char& byte : lowered) byte = static_cast<char>(lowerCase(static_cast<uint8_t>(byte)));
    return lowered;
}

// One host folder as the lookups see it: each name, upper-cased, leads to
// the entry that the case ranking prefers among those that differ from it
// only in letter case. Built once per folder and name, so that a name which
// visits a large folder many times ("a\..\a\..") costs a lookup per visit,
// not a pass over the folder.
struct FolderIndex {
    bool listed = false;
    std::unordered_map<Text, std::string> byUpperName;

    const std::string* find(std::string_view wanted) const {
        const auto found = byUpperName.find(upperCaseText(wanted));
        return found == byUpperName.end() ? nullptr : &found->second;
    }
};

FolderIndex indexFolder(const platform::DirectoryListing& listing) {
    FolderIndex index;
    index.listed = listing.fault == platform::Fault::none;
    if (!index.listed) return index;
    for (const std::string& name : listing.names) {
        const auto [slot, added] = index.byUpperName.try_emplace(upperCaseText(name), name);
        if (!added && ranksBefore(name, slot->second)) slot->second = name;
    }
    return index;
}

// Each host folder that one resolution looks into, listed once.
class FolderCache {
public:
    FolderCache(const DirectoryLister& listDirectory, std::string driveRoot)
        : driveRoot(std::move(driveRoot)), listDirectory_(listDirectory) {}

    // The host path of the drive's root that the resolution stands on.
    const std::string driveRoot;

    const FolderIndex& folder(const std::string& hostPath) {
        const auto found = folders_.find(hostPath);
        if (found != folders_.end()) return found->second;
        return folders_.emplace(hostPath, indexFolder(listDirectory_(hostPath))).first->second;
    }

private:
    const DirectoryLister& listDirectory_;
    std::unordered_map<std::string, FolderIndex> folders_;
};

bool hasForbiddenByte(std::string_view component) {
    for (size_t index = 0; index < component.size(); ++index)
        if (isForbidden(byteAt(component, index))) return true;
    return false;
}

// The eight-and-three form of one component, upper-cased: a ninth
// character of the name part starts the extension, which keeps three.
// A typed component has no such form when its shape breaks the rules (a
// leading dot, or a second dot, typed or brought by a ninth character); a
// component of the working directory, which the user did not type, always
// has one, and a second dot there is a byte like any other.
std::optional<Text> cutComponent(std::string_view component, bool typed) {
    Text cut;
    bool hasDot = false;
    size_t nameLength = 0;
    size_t extensionLength = 0;
    for (size_t index = 0; index < component.size(); ++index) {
        const uint8_t byte = byteAt(component, index);
        if (byte == '.' && (typed || !hasDot)) {
            if (typed && (cut.empty() || hasDot)) return std::nullopt;
            hasDot = true;
            cut += '.';
            continue;
        }
        if (!hasDot && nameLength == 8) {
            hasDot = true;
            cut += '.';
        }
        if (!hasDot) {
            cut += static_cast<char>(upperCase(byte));
            ++nameLength;
        } else if (extensionLength < 3) {
            cut += static_cast<char>(upperCase(byte));
            ++extensionLength;
        }
    }
    return cut;
}

// One component of the path under construction, on both sides.
struct Component {
    Text dos;
    std::string host;
    bool missing = false;  // matches nothing on the host
};

std::string hostPathOf(const std::string& driveRoot, const std::vector<Component>& components) {
    if (components.empty()) return driveRoot + "/";
    std::string path = driveRoot;
    for (const Component& component : components) path += "/" + component.host;
    return path;
}

size_t dosLengthOf(const std::vector<Component>& components) {
    size_t length = 3;  // "C:\"
    for (const Component& component : components) length += component.dos.size() + 1;
    return components.empty() ? length : length - 1;
}

// Finds a typed component in its host directory: by the name as typed,
// then by its cut form, ignoring letter case both times; a name ending in a
// lone dot also by the name without it, as "A." and "A" are one name on a
// DOS disk. A host name is never shortened to match, so projects-2025 never
// finds projects-2023. A component that has no cut form (a Linux name such
// as dir.lst.bak or .dosbox) is found by the name as typed only, and stands
// on the DOS side as typed; without such an entry it is a bad name.
std::optional<Component> findOnHost(const std::vector<Component>& parents, std::string_view typed,
                                    const std::optional<Text>& cut, FolderCache& folders) {
    const bool parentMissing = !parents.empty() && parents.back().missing;
    const FolderIndex* folder = parentMissing ? nullptr : &folders.folder(hostPathOf(folders.driveRoot, parents));

    if (!cut) {
        // Only an entry that is really there makes such a name good: in a
        // folder that cannot be listed it stays a bad name.
        if (folder == nullptr || !folder->listed) return std::nullopt;
        const std::string* found = folder->find(typed);
        if (found == nullptr) return std::nullopt;
        return Component{upperCaseText(typed), *found, false};
    }

    Component component{*cut, {}, false};
    if (folder != nullptr) {
        // A folder that may be searched but not listed: the open itself
        // tells whether the name is there.
        if (!folder->listed) {
            component.host = std::string(typed);
            return component;
        }
        const std::string* found = folder->find(typed);
        if (found == nullptr) found = folder->find(*cut);
        if (found == nullptr && cut->size() > 1 && cut->back() == '.') {
            found = folder->find(std::string_view(*cut).substr(0, cut->size() - 1));
            if (found != nullptr) component.dos.pop_back();
        }
        if (found != nullptr) {
            component.host = *found;
            return component;
        }
    }
    // A file that the program creates gets the lower-case cut name.
    component.host = lowerCaseText(component.dos);
    component.missing = true;
    return component;
}

ResolvedPath refused(ErrorCode code) {
    ResolvedPath result;
    result.error = code;
    return result;
}

}  // namespace

Text foldDirectoryComponent(std::string_view hostComponent) { return *cutComponent(hostComponent, false); }

ResolvedPath resolvePath(std::string_view name, const std::optional<std::string>& workingDirectory,
                         const DirectoryLister& listDirectory) {
    const DriveLookup onlyDrive = [&workingDirectory](char letter) -> std::optional<platform::DriveRoot> {
        if (letter != hostDrive) return std::nullopt;
        return platform::DriveRoot{"", workingDirectory};
    };
    return resolvePath(name, hostDrive, onlyDrive, listDirectory);
}

ResolvedPath resolvePath(std::string_view name, char currentDrive, const DriveLookup& drives,
                         const DirectoryLister& listDirectory) {
    std::string_view rest = name;
    char driveLetter = currentDrive;
    if (name.size() >= 2 && name[1] == ':') {
        driveLetter = static_cast<char>(upperCase(byteAt(name, 0)));
        rest = name.substr(2);
    }
    const std::optional<platform::DriveRoot> drive = drives(driveLetter);
    if (!drive) return refused(errorCode::deviceUnavailable);
    const std::optional<std::string>& workingDirectory = drive->workingDirectory;

    std::vector<Component> components;
    if (rest.empty() || !isSeparator(rest.front())) {
        if (!workingDirectory) return refused(errorCode::deviceUnavailable);
        // The working directory was not typed: it is folded, never refused,
        // and used on the host as it stands.
        std::string_view directory = *workingDirectory;
        while (!directory.empty()) {
            const size_t end = directory.find('/');
            const std::string_view part = directory.substr(0, end);
            if (!part.empty()) components.push_back({foldDirectoryComponent(part), std::string(part), false});
            if (end == std::string_view::npos) break;
            directory.remove_prefix(end + 1);
        }
        if (dosLengthOf(components) > maximumPathLength) return refused(errorCode::badFileName);
    }

    FolderCache folders(listDirectory, drive->hostRoot);
    bool endsAsDirectory = false;
    while (true) {
        size_t end = 0;
        while (end < rest.size() && !isSeparator(rest[end])) ++end;
        const std::string_view typed = rest.substr(0, end);
        const bool last = end == rest.size();
        // Only a closing separator makes the name a folder's: a "." or ".."
        // at the very end is dropped like anywhere else.
        endsAsDirectory = last && typed.empty();

        if (typed == "..") {
            if (components.empty()) return refused(errorCode::badFileName);
            components.pop_back();
        } else if (!typed.empty() && typed != ".") {
            if (hasForbiddenByte(typed)) return refused(errorCode::badFileName);
            std::optional<Component> component = findOnHost(components, typed, cutComponent(typed, true), folders);
            if (!component) return refused(errorCode::badFileName);
            components.push_back(std::move(*component));
            if (dosLengthOf(components) > maximumPathLength) return refused(errorCode::badFileName);
        }
        if (last) break;
        rest.remove_prefix(end + 1);
    }

    ResolvedPath result;
    result.dosPath = Text(1, driveLetter) + ":\\";
    for (size_t index = 0; index < components.size(); ++index) {
        if (index > 0) result.dosPath += '\\';
        result.dosPath += components[index].dos;
        const bool isDirectoryPart = index + 1 < components.size() || endsAsDirectory;
        if (isDirectoryPart && components[index].missing) result.directoryMissing = true;
    }
    result.hostPath = hostPathOf(drive->hostRoot, components);
    // A name that ends in a separator names a folder, so that the open of a
    // plain file under it fails as a path through a file does.
    if (endsAsDirectory && !components.empty()) result.hostPath += '/';
    return result;
}

bool isDeviceName(std::string_view name) {
    if (name.size() < 5 || name[4] != ':') return false;
    Text device;
    for (size_t index = 0; index < 4; ++index) device += static_cast<char>(upperCase(byteAt(name, index)));
    constexpr std::string_view devices[] = {"KYBD", "SCRN", "CONS", "COM1", "COM2",
                                            "LPT1", "LPT2", "LPT3", "PIPE"};
    for (std::string_view known : devices)
        if (device == known) return true;
    return false;
}

bool hasWildcardInLastComponent(std::string_view dosPath) {
    const size_t separator = dosPath.find_last_of('\\');
    const std::string_view last = separator == std::string_view::npos ? dosPath : dosPath.substr(separator + 1);
    return last.find_first_of("*?") != std::string_view::npos;
}

}  // namespace rovan
