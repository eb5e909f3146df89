// DOS path resolution: the drive and its current folder, the walk over the
// typed components with their rejections and their eight-and-three form,
// the 128-character limit, and the resolved path that the open works on.
#include "runtime/dosPaths.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace rovan {

namespace {

uint8_t upperCase(uint8_t byte) { return byte >= 'a' && byte <= 'z' ? static_cast<uint8_t>(byte - 32) : byte; }
uint8_t lowerCase(uint8_t byte) { return byte >= 'A' && byte <= 'Z' ? static_cast<uint8_t>(byte + 32) : byte; }

// Control bytes and the eleven characters that a DOS name may not hold.
bool hasForbiddenByte(std::string_view component) {
    constexpr std::string_view forbidden = "\"+,:;<=>[]|";
    return std::any_of(component.begin(), component.end(), [forbidden](char byte) {
        return static_cast<uint8_t>(byte) < 32 || forbidden.find(byte) != std::string_view::npos;
    });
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

// The length that the 128-character limit counts: "C:", then each
// component with the "\" before it ("\" alone for the root). The working
// folder's components count only as far as a DOS current folder could
// reach (maximumCurrentFolderLength): a host folder of any depth leaves
// every typed name working that works in a shallow one, while what the
// user typed counts whole.
size_t dosLengthOf(const std::vector<PathComponent>& components) {
    size_t workingFolder = 0;
    size_t typed = 0;
    for (const PathComponent& component : components)
        (component.fromWorkingFolder ? workingFolder : typed) += component.dos.size() + 1;
    return std::max<size_t>(3, 2 + std::min(workingFolder, maximumCurrentFolderLength) + typed);
}

// The drive that a name stands on and what follows its letter.
struct DrivePart {
    char letter;
    std::string_view rest;
};

DrivePart driveOf(std::string_view name, char currentDrive) {
    if (name.size() >= 2 && name[1] == ':')
        return {static_cast<char>(upperCase(byteAt(name, 0))), name.substr(2)};
    return {currentDrive, name};
}

// The working folder was not typed: each component takes its
// eight-and-three form on the DOS side, is never refused, and is used on the
// host as it stands.
std::vector<PathComponent> workingFolderComponents(std::string_view folder) {
    std::vector<PathComponent> components;
    while (!folder.empty()) {
        const size_t end = folder.find('/');
        const std::string_view part = folder.substr(0, end);
        if (!part.empty())
            components.push_back({.dos = *cutComponent(platform::textFormOfHostName(part), false),
                                  .host = std::string(part),
                                  .folder = true,
                                  .fromWorkingFolder = true});
        if (end == std::string_view::npos) break;
        folder.remove_prefix(end + 1);
    }
    return components;
}

// Where the walk over the typed components stopped.
struct Walk {
    ErrorCode error = errorCode::none;
    platform::Fault fault = platform::Fault::none;
    // Only a closing separator makes the name a folder's: a "." or ".." at
    // the very end is dropped like anywhere else.
    bool endsAsDirectory = false;

    bool stopped() const { return error != errorCode::none || fault != platform::Fault::none; }
};

Walk refusedWalk(ErrorCode error) { return {.error = error}; }
Walk failedWalk(platform::Fault fault) { return {.fault = fault}; }

// A typed component as a system that resolves DOS names takes it: its
// eight-and-three form on both sides, for the system to look for.
FoundComponent systemComponent(const TypedComponent& typed) {
    if (!typed.cut) return {};
    return {PathComponent{.dos = *typed.cut, .host = *typed.cut, .presence = PathComponent::Presence::unknown}};
}

// One typed component, "." and ".." aside, added to the path.
Walk addTyped(std::string_view typed, const std::string& driveRoot, std::vector<PathComponent>& components,
              HostNameFinder* host) {
    if (hasForbiddenByte(typed)) return refusedWalk(errorCode::badFileName);
    const TypedComponent component{typed, cutComponent(typed, true)};
    FoundComponent found =
        host ? host->findComponent(driveRoot, components, component) : systemComponent(component);
    if (found.fault != platform::Fault::none) return failedWalk(found.fault);
    if (!found.component) return refusedWalk(errorCode::badFileName);
    components.push_back(std::move(*found.component));
    if (dosLengthOf(components) > maximumPathLength) return refusedWalk(errorCode::badFileName);
    return {};
}

// The typed components in turn, after the working folder's.
Walk walkTypedNames(std::string_view rest, const std::string& driveRoot, std::vector<PathComponent>& components,
                    HostNameFinder* host) {
    while (true) {
        const std::string_view typed = firstComponent(rest);
        const bool last = typed.size() == rest.size();
        if (typed == "..") {
            if (components.empty()) return refusedWalk(errorCode::badFileName);
            components.pop_back();
        } else if (!typed.empty() && typed != ".") {
            const Walk added = addTyped(typed, driveRoot, components, host);
            if (added.stopped()) return added;
        }
        if (last) return {.endsAsDirectory = typed.empty()};
        rest.remove_prefix(typed.size() + 1);
    }
}

ResolvedPath resultOf(char driveLetter, const std::string& driveRoot, const std::vector<PathComponent>& components,
                      bool endsAsDirectory, HostNameFinder* host) {
    ResolvedPath result;
    result.dosPath = Text(1, driveLetter) + ":\\";
    for (size_t index = 0; index < components.size(); ++index) {
        if (index > 0) result.dosPath += '\\';
        result.dosPath += components[index].dos;
        const bool isDirectoryPart = index + 1 < components.size() || endsAsDirectory;
        if (isDirectoryPart && components[index].missing()) result.directoryMissing = true;
    }
    result.exists = components.empty() || components.back().presence == PathComponent::Presence::found;
    result.isFolder = endsAsDirectory || components.empty();
    if (!result.isFolder && result.exists) {
        // Found in a listing, which does not tell: asked of the host.
        const std::optional<bool> folder = components.back().folder;
        result.isFolder = folder ? *folder : host && host->isFolder(driveRoot, components);
    }
    result.wildcardInLastComponent =
        hasWildcardInLastComponent(result.dosPath) && (components.empty() || !components.back().hostForm);
    if (!host) {
        result.hostPath = result.dosPath;
        return result;
    }
    result.hostPath = hostPathOf(driveRoot, components);
    // A name that ends in a separator names a folder, so that the open of a
    // plain file under it fails as a path through a file does.
    if (endsAsDirectory && !components.empty()) result.hostPath += '/';
    return result;
}

}  // namespace

std::string_view firstComponent(std::string_view rest) {
    return rest.substr(0, std::min(rest.find('\\'), rest.find('/')));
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

std::optional<Text> cutTypedComponent(std::string_view typed) { return cutComponent(typed, true); }

std::string hostPathOf(const std::string& driveRoot, const std::vector<PathComponent>& components) {
    if (components.empty()) return driveRoot + "/";
    std::string path = driveRoot;
    for (const PathComponent& component : components) path += "/" + component.host;
    return path;
}

ResolvedPath resolvePath(std::string_view name, char currentDrive, const DriveLookup& drives,
                         HostNameFinder* host) {
    const DrivePart drive = driveOf(name, currentDrive);
    const std::optional<platform::DriveRoot> root = drives(drive.letter);
    if (!root) return {.error = errorCode::deviceUnavailable};

    std::vector<PathComponent> components;
    // A name that does not start at the root stands in the drive's current folder.
    const bool fromCurrentFolder = drive.rest.empty() || !firstComponent(drive.rest).empty();
    if (fromCurrentFolder) {
        if (!root->workingDirectory) return {.error = errorCode::deviceUnavailable};
        components = workingFolderComponents(*root->workingDirectory);
    }
    if (host) host->expectName(drive.rest);
    const Walk walk = walkTypedNames(drive.rest, root->hostRoot, components, host);
    if (walk.stopped()) return {.error = walk.error, .hostFault = walk.fault};
    return resultOf(drive.letter, root->hostRoot, components, walk.endsAsDirectory, host);
}

bool isDeviceName(std::string_view name) {
    if (name.size() < 5 || name[4] != ':') return false;
    const Text device = upperCaseText(name.substr(0, 4));
    constexpr std::string_view devices[] = {"KYBD", "SCRN", "CONS", "COM1", "COM2",
                                            "LPT1", "LPT2", "LPT3", "PIPE"};
    return std::find(std::begin(devices), std::end(devices), device) != std::end(devices);
}

bool hasWildcardInLastComponent(std::string_view dosPath) {
    const size_t separator = dosPath.find_last_of('\\');
    const std::string_view last = separator == std::string_view::npos ? dosPath : dosPath.substr(separator + 1);
    return last.find_first_of("*?") != std::string_view::npos;
}

}  // namespace rovan
