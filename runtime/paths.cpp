#include "runtime/paths.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace rovan {

namespace {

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
    enum class Presence : uint8_t {
        found,    // the host folder holds it
        missing,  // it holds nothing of that name
        unknown,  // the host could not tell: the open will
    };
    Text dos;
    std::string host;
    Presence presence = Presence::found;
    // Found under a host form of its own (wideNameMark): its "?" stand for
    // characters, not for wildcards.
    bool hostForm = false;
    // Whether it is a folder, when the lookup that found it told.
    std::optional<bool> folder;
    // It came from the working folder, not from the typed name.
    bool fromWorkingFolder = false;

    bool missing() const { return presence == Presence::missing; }
};

std::string hostPathOf(const std::string& driveRoot, const std::vector<Component>& components) {
    if (components.empty()) return driveRoot + "/";
    std::string path = driveRoot;
    for (const Component& component : components) path += "/" + component.host;
    return path;
}

// The length that the 128-character limit counts: "C:", then each
// component with the "\" before it ("\" alone for the root). The working
// folder's components count only as far as a DOS current folder could
// reach (maximumCurrentFolderLength): a host folder of any depth leaves
// every typed name working that works in a shallow one, while what the
// user typed counts whole.
size_t dosLengthOf(const std::vector<Component>& components) {
    size_t workingFolder = 0;
    size_t typed = 0;
    for (const Component& component : components)
        (component.fromWorkingFolder ? workingFolder : typed) += component.dos.size() + 1;
    return std::max<size_t>(3, 2 + std::min(workingFolder, maximumCurrentFolderLength) + typed);
}

// One name that a typed component is looked for by, in the ranking's order:
// the name as typed, its cut form, and the cut form without a lone final
// dot ("A." and "A" are one name on a DOS disk).
struct Wanted {
    Text name;
    bool dropsDot = false;
};

std::vector<Wanted> wantedNames(std::string_view typed, const std::optional<Text>& cut) {
    std::vector<Wanted> wanted{{Text(typed), false}};
    if (!cut) return wanted;
    if (*cut != upperCaseText(typed)) wanted.push_back({*cut, false});
    if (cut->size() > 1 && cut->back() == '.') wanted.push_back({cut->substr(0, cut->size() - 1), true});
    return wanted;
}

size_t letterCount(std::string_view name) {
    size_t count = 0;
    for (const char byte : name) count += upperCase(static_cast<uint8_t>(byte)) != lowerCase(static_cast<uint8_t>(byte));
    return count;
}

// The forms of a name that are tried directly, in the ranking's order: all
// lower case, all upper case, then the name as it is when it is neither.
std::vector<Text> directForms(std::string_view name) {
    std::vector<Text> forms{lowerCaseText(name)};
    const Text upper = upperCaseText(name);
    if (upper != forms.front()) forms.push_back(upper);
    if (name != forms.front() && name != upper) forms.emplace_back(name);
    return forms;
}

}  // namespace

// A folder's entries as one or more listings showed them: each name,
// upper-cased, leads to the entry that the case ranking prefers among those
// that differ from it only in letter case. Only names that were wanted when
// the folder was listed are kept (covered); a name that was not is listed
// for again.
struct FolderIndex {
    bool tried = false;   // a listing was asked for
    bool listed = false;  // and the whole folder was read
    std::unordered_set<Text> covered;
    std::unordered_map<Text, std::string> byUpperName;

    const std::string* find(std::string_view wanted) const {
        const auto found = byUpperName.find(upperCaseText(wanted));
        return found == byUpperName.end() ? nullptr : &found->second;
    }
};

struct FolderCache::Folders {
    std::unordered_map<std::string, FolderIndex> byHostPath;
    // Upper-cased names that later resolutions will look for, in any folder.
    std::unordered_set<Text> expected;

    // The folder's index, holding at least the wanted names (upper-cased).
    // A folder that cannot be listed is not tried again.
    const FolderIndex& index(const std::string& hostPath, const std::vector<Text>& wanted, const HostNames& host) {
        FolderIndex& folder = byHostPath[hostPath];
        const bool complete = std::all_of(wanted.begin(), wanted.end(),
                                          [&folder](const Text& name) { return folder.covered.contains(name); });
        if (folder.tried && (!folder.listed || complete)) return folder;

        std::unordered_set<Text> keys = folder.covered;
        keys.insert(wanted.begin(), wanted.end());
        keys.insert(expected.begin(), expected.end());
        // Most entries differ in length from every wanted name: they are
        // passed over without a copy.
        std::vector<bool> lengths;
        for (const Text& key : keys) {
            if (lengths.size() <= key.size()) lengths.resize(key.size() + 1, false);
            lengths[key.size()] = true;
        }
        FolderIndex fresh;
        fresh.tried = true;
        const platform::Fault fault = host.list(hostPath, [&](std::string_view name) {
            if (name.size() >= lengths.size() || !lengths[name.size()]) return;
            Text key = upperCaseText(name);
            if (!keys.contains(key)) return;
            const auto [slot, added] = fresh.byUpperName.try_emplace(std::move(key), name);
            if (!added && ranksBefore(std::string(name), slot->second)) slot->second = name;
        });
        fresh.listed = fault == platform::Fault::none;
        if (!fresh.listed) fresh.byUpperName.clear();
        fresh.covered = std::move(keys);
        folder = std::move(fresh);
        return folder;
    }
};

namespace {

// What one resolution works with.
struct Lookups {
    const HostNames& host;
    FolderCache::Folders& folders;
    const std::string& driveRoot;
};

Component foundComponent(const Wanted& wanted, const std::optional<Text>& cut, std::string_view typed,
                         std::string hostName, std::optional<bool> folder = std::nullopt) {
    Component component{cut ? *cut : upperCaseText(typed), std::move(hostName), Component::Presence::found, false,
                        folder, false};
    if (wanted.dropsDot) component.dos.pop_back();
    component.hostForm = !component.host.empty() && component.host.front() == platform::wideNameMark;
    return component;
}

// Finds a typed component in its host directory: by the name as typed,
// then by its cut form, ignoring letter case both times; a name ending in a
// lone dot also by the name without it. Among entries that differ only in
// letter case the all-lower-case one comes first, then the all-upper-case
// one, then the first in byte order. A host name is never shortened to
// match, so projects-2025 never finds projects-2023. A component that has
// no cut form (a Linux name such as dir.lst.bak or .dosbox) is found by the
// name as typed only, and stands on the DOS side as typed; without such an
// entry it is a bad name.
//
// The forms that the ranking puts first are asked for directly before
// anything is listed: an all-lower-case entry is always the ranking's
// choice, an all-upper-case one when the lower-case form is not there, and
// a name that cannot be written in another letter case is settled by those
// two. Only what they leave open (an entry in mixed case) needs the folder
// listed, so that a folder that may be searched but not listed reaches the
// forms that the user typed, and a large folder costs a few calls.
std::optional<Component> findOnHost(const std::vector<Component>& parents, std::string_view typed,
                                    const std::optional<Text>& cut, Lookups& lookups) {
    const auto missingComponent = [&]() -> std::optional<Component> {
        if (!cut) return std::nullopt;
        // A file that the program creates gets the lower-case cut name.
        return Component{*cut, lowerCaseText(*cut), Component::Presence::missing, false, false, false};
    };
    if (!parents.empty() && parents.back().missing()) return missingComponent();
    const std::string folder = hostPathOf(lookups.driveRoot, parents);
    const std::vector<Wanted> wanted = wantedNames(typed, cut);

    // Every name before the current one is known to be absent.
    bool settled = true;
    bool hostCouldNotTell = false;
    std::optional<Component> firstFound;
    for (const Wanted& name : wanted) {
        const std::vector<Text> forms = directForms(name.name);
        bool absent = true;
        bool ignoresCase = false;
        for (size_t rank = 0; rank < forms.size(); ++rank) {
            const platform::EntryLookup lookup = lookups.host.lookup(folder, forms[rank]);
            if (lookup.fault != platform::Fault::none) {
                hostCouldNotTell = true;
                absent = false;
                continue;
            }
            ignoresCase = ignoresCase || lookup.ignoresCase;
            if (!lookup.exists) continue;
            Component component = foundComponent(name, cut, typed, lookup.hostName, lookup.isDirectory);
            // A form found after one that the host could not tell about
            // may be outranked by that one.
            if (settled && absent && (rank < 2 || lookup.ignoresCase)) return component;
            firstFound = std::move(component);
            break;
        }
        if (firstFound) {
            settled = false;
            break;
        }
        if (!absent || (!ignoresCase && letterCount(name.name) > 1)) settled = false;
    }
    if (settled) return missingComponent();

    std::vector<Text> keys;
    for (const Wanted& name : wanted) keys.push_back(upperCaseText(name.name));
    const FolderIndex& index = lookups.folders.index(folder, keys, lookups.host);
    if (index.listed) {
        for (const Wanted& name : wanted)
            if (const std::string* found = index.find(name.name)) return foundComponent(name, cut, typed, *found);
        return missingComponent();
    }
    // A folder that may be searched but not listed: the best form found is
    // the best that can be known.
    if (firstFound) return firstFound;
    if (!hostCouldNotTell || !cut) return missingComponent();
    // Nothing could be asked there: the open itself tells whether the name
    // is there.
    return Component{*cut, std::string(typed), Component::Presence::unknown, false, std::nullopt, false};
}

ResolvedPath refused(ErrorCode code) {
    ResolvedPath result;
    result.error = code;
    return result;
}

}  // namespace

Text foldDirectoryComponent(std::string_view hostComponent) { return *cutComponent(hostComponent, false); }

FolderCache::FolderCache() : folders_(std::make_unique<Folders>()) {}
FolderCache::~FolderCache() = default;

void FolderCache::expectName(std::string_view name) {
    if (name.size() >= 2 && name[1] == ':') name.remove_prefix(2);
    while (!name.empty()) {
        size_t end = 0;
        while (end < name.size() && !isSeparator(name[end])) ++end;
        const std::string_view typed = name.substr(0, end);
        if (!typed.empty() && typed != "." && typed != "..")
            for (const Wanted& wanted : wantedNames(typed, cutComponent(typed, true)))
                folders_->expected.insert(upperCaseText(wanted.name));
        name.remove_prefix(end == name.size() ? end : end + 1);
    }
}

void FolderCache::forget(const std::string& folderHostPath) { folders_->byHostPath.erase(folderHostPath); }

ResolvedPath resolvePath(std::string_view name, char currentDrive, const DriveLookup& drives, const HostNames& host,
                         FolderCache& folders) {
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
            if (!part.empty())
                components.push_back({foldDirectoryComponent(platform::textFormOfHostName(part)), std::string(part),
                                      Component::Presence::found, false, true, true});
            if (end == std::string_view::npos) break;
            directory.remove_prefix(end + 1);
        }
    }

    // A folder listed for one component keeps what the name's other
    // components need, should ".." bring the name back to it.
    folders.expectName(rest);
    Lookups lookups{host, folders.folders(), drive->hostRoot};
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
            std::optional<Component> component = findOnHost(components, typed, cutComponent(typed, true), lookups);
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
        if (isDirectoryPart && components[index].missing()) result.directoryMissing = true;
    }
    result.exists = components.empty() || components.back().presence == Component::Presence::found;
    result.isFolder = endsAsDirectory || components.empty();
    if (!result.isFolder && result.exists) {
        const Component& last = components.back();
        // Found in a listing, which does not tell: asked of the host.
        result.isFolder = last.folder
                              ? *last.folder
                              : host.lookup(hostPathOf(drive->hostRoot, {components.begin(), components.end() - 1}),
                                            last.host)
                                    .isDirectory;
    }
    result.wildcardInLastComponent =
        hasWildcardInLastComponent(result.dosPath) && (components.empty() || !components.back().hostForm);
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
