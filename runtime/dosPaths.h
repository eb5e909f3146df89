// DOS path resolution: a typed name made into the full DOS path that the
// naming rules, the 128-character limit and the same-file test work on (the
// drive and its current folder, the rejections, the eight-and-three
// shaping). A host whose system resolves DOS names itself opens that path as
// it stands; the other hosts hand each typed component to a finder of host
// names (runtime/hostNames.h), which this file does not need. Pure helpers:
// a refusal is an error code for the caller to raise.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    // The host failed while a name was looked up or a folder read (a
    // device error, no free handle): the open raises it as its own failure.
    platform::Fault hostFault = platform::Fault::none;
    Text dosPath{};          // "C:\PCB\DIR.LST"
    std::string hostPath{};  // "/pcb/dir.lst", or the name a missing file is created under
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

// One component of the path under construction, on both sides.
struct PathComponent {
    enum class Presence : uint8_t {
        found,    // the host folder holds it
        missing,  // it holds nothing of that name
        unknown,  // the host could not tell: the open will
    };
    Text dos{};
    std::string host{};
    Presence presence = Presence::found;
    // Found under a host form of its own (platform::wideNameMark): its "?"
    // stand for characters, not for wildcards.
    bool hostForm = false;
    // Whether it is a folder, when the lookup that found it told.
    std::optional<bool> folder{};
    // It came from the working folder, not from the typed name.
    bool fromWorkingFolder = false;

    bool missing() const { return presence == Presence::missing; }
};

// A component as the user typed it, and its eight-and-three form: none
// when its shape breaks the rules (a leading dot, a second dot).
struct TypedComponent {
    std::string_view typed;
    std::optional<Text> cut;
};

// What a finder of host names answers for one typed component: the
// component on both sides; nullopt with Fault::none for a name that the
// rules refuse (64); or the host's failure.
struct FoundComponent {
    std::optional<PathComponent> component;
    platform::Fault fault = platform::Fault::none;
};

// The host side of a resolution, for a host whose system does not resolve
// DOS names: how each typed component is found in its host folder.
class HostNameFinder {
public:
    virtual ~HostNameFinder() = default;
    // The typed part of the name, before its components are found one by one.
    virtual void expectName(std::string_view typedPart) = 0;
    virtual FoundComponent findComponent(const std::string& driveRoot, const std::vector<PathComponent>& parents,
                                         const TypedComponent& typed) = 0;
    // Whether the last of the components, found by a listing that does not
    // tell, is a folder.
    virtual bool isFolder(const std::string& driveRoot, const std::vector<PathComponent>& components) = 0;
};

// A drive's root and current folder by its letter, nullopt for a drive that
// has no root.
using DriveLookup = std::function<std::optional<platform::DriveRoot>(char letter)>;

// A name without a drive letter stands on currentDrive. Without a finder
// (the system resolves DOS names) the host path is the DOS path itself.
ResolvedPath resolvePath(std::string_view name, char currentDrive, const DriveLookup& drives,
                         HostNameFinder* host);

// The host path of components below a drive's root.
std::string hostPathOf(const std::string& driveRoot, const std::vector<PathComponent>& components);

// KYBD:, SCRN:, CONS:, COM1:, COM2:, LPT1:, LPT2:, LPT3: or PIPE:, in any
// letter case, followed by anything.
bool isDeviceName(std::string_view name);

// A "*" or "?" in the last component of a resolved DOS path.
bool hasWildcardInLastComponent(std::string_view dosPath);

// The eight-and-three form of a typed component, upper-cased; nullopt when
// its shape breaks the rules.
std::optional<Text> cutTypedComponent(std::string_view typed);

// The first component of a typed name: all before its first "\" or "/".
std::string_view firstComponent(std::string_view rest);

// Only a to z and A to Z change: every other byte keeps its value.
Text upperCaseText(std::string_view text);
Text lowerCaseText(std::string_view text);

}  // namespace rovan
