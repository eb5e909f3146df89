// The finding of host names: a typed component's host entry by its direct
// forms first, by the folder's listing where they leave the choice open,
// among entries that differ only in letter case by the case ranking.
#include "runtime/hostNames.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace rovan {

using platform::Fault;

namespace {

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

bool ranksBefore(std::string_view candidate, const std::string& best) {
    const int candidateRank = caseRank(candidate);
    const int bestRank = caseRank(best);
    return candidateRank < bestRank || (candidateRank == bestRank && candidate < best);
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

// More than one byte that has another letter case: a name that the host
// may hold in a mixed case, which only a listing finds.
bool hasSeveralLetters(std::string_view name) {
    size_t count = 0;
    for (const char byte : name) count += (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
    return count > 1;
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

// The host's failures that leave a name's presence to the open: a folder
// that may not be searched or listed, a name too long for the host, a path
// through something that is no folder. Any other (a device error, no free
// handle, no memory) is a failure of the open itself.
bool leavesNameToTheOpen(Fault fault) {
    switch (fault) {
        case Fault::notFound:
        case Fault::notDirectory:
        case Fault::loop:
        case Fault::accessDenied:
        case Fault::isDirectory:
        case Fault::nameTooLong: return true;
        default: return false;
    }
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
    platform::FolderStamp stamp;  // the folder's, just before it was read
    std::unordered_set<Text> covered;
    std::unordered_map<Text, std::string> byUpperName;

    const std::string* hostNameFor(std::string_view wanted) const {
        const auto found = byUpperName.find(upperCaseText(wanted));
        return found == byUpperName.end() ? nullptr : &found->second;
    }
};

// A listing's outcome: the folder's index, or the host's failure.
struct IndexAnswer {
    const FolderIndex* index = nullptr;
    Fault fault = Fault::none;
};

struct FolderCache::Folders {
    std::unordered_map<std::string, FolderIndex> byHostPath;
    // Upper-cased names that later resolutions will look for, in any folder.
    std::unordered_set<Text> expected;

    // The folder's index, holding at least the wanted names (upper-cased).
    // A folder that cannot be listed is not tried again.
    IndexAnswer index(const std::string& hostPath, const std::vector<Text>& wanted, const HostNames& host) {
        FolderIndex& folder = byHostPath[hostPath];
        const bool complete = std::all_of(wanted.begin(), wanted.end(),
                                          [&folder](const Text& name) { return folder.covered.contains(name); });
        if (folder.tried && (!folder.listed || complete)) return {&folder};

        std::unordered_set<Text> keys = folder.covered;
        keys.insert(wanted.begin(), wanted.end());
        keys.insert(expected.begin(), expected.end());
        FolderIndex fresh;
        fresh.tried = true;
        if (host.stamp) fresh.stamp = host.stamp(hostPath);
        const Fault fault = list(hostPath, keys, host, fresh);
        if (fault != Fault::none && !leavesNameToTheOpen(fault)) {
            byHostPath.erase(hostPath);
            return {nullptr, fault};
        }
        fresh.listed = fault == Fault::none;
        if (!fresh.listed) fresh.byUpperName.clear();
        fresh.covered = std::move(keys);
        folder = std::move(fresh);
        return {&folder};
    }

    // One pass over the folder, keeping the entries that match a key.
    static Fault list(const std::string& hostPath, const std::unordered_set<Text>& keys, const HostNames& host,
                      FolderIndex& into) {
        // Most entries differ in length from every wanted name: they are
        // passed over without a copy.
        std::vector<bool> lengths;
        for (const Text& key : keys) {
            if (lengths.size() <= key.size()) lengths.resize(key.size() + 1, false);
            lengths[key.size()] = true;
        }
        return host.list(hostPath, [&](std::string_view name) {
            if (name.size() >= lengths.size() || !lengths[name.size()]) return;
            Text key = upperCaseText(name);
            if (!keys.contains(key)) return;
            const auto [slot, added] = into.byUpperName.try_emplace(std::move(key), name);
            if (!added && ranksBefore(name, slot->second)) slot->second = name;
        });
    }
};

FolderCache::FolderCache() : folders_(std::make_unique<Folders>()) {}
FolderCache::~FolderCache() = default;

void FolderCache::expectName(std::string_view name) {
    if (name.size() >= 2 && name[1] == ':') name.remove_prefix(2);
    while (!name.empty()) {
        const std::string_view typed = firstComponent(name);
        if (!typed.empty() && typed != "." && typed != "..")
            for (const Wanted& wanted : wantedNames(typed, cutTypedComponent(typed)))
                folders_->expected.insert(upperCaseText(wanted.name));
        name.remove_prefix(typed.size() == name.size() ? typed.size() : typed.size() + 1);
    }
}

void FolderCache::forget(const std::string& folderHostPath) { folders_->byHostPath.erase(folderHostPath); }

bool FolderCache::unchangedSinceListed(const std::string& folderHostPath, const HostNames& host) const {
    const auto found = folders_->byHostPath.find(folderHostPath);
    if (found == folders_->byHostPath.end() || !found->second.listed || !found->second.stamp.settled || !host.stamp)
        return false;
    return found->second.stamp.sameAs(host.stamp(folderHostPath));
}

namespace {

// Finds each typed component among the entries of its host folder, by the
// host's lookups and the run's listings.
class FolderSearch final : public HostNameFinder {
public:
    FolderSearch(const HostNames& host, FolderCache& folders) : host_(host), folders_(folders) {}

    void expectName(std::string_view typedPart) override { folders_.expectName(typedPart); }
    FoundComponent findComponent(const std::string& driveRoot, const std::vector<PathComponent>& parents,
                                 const TypedComponent& typed) override;
    bool isFolder(const std::string& driveRoot, const std::vector<PathComponent>& components) override;

private:
    const HostNames& host_;
    FolderCache& folders_;
};

PathComponent foundComponent(const Wanted& wanted, const TypedComponent& typed, std::string hostName,
                             std::optional<bool> folder = std::nullopt) {
    const bool hostForm = !hostName.empty() && hostName.front() == platform::wideNameMark;
    PathComponent component{.dos = typed.cut ? *typed.cut : upperCaseText(typed.typed),
                            .host = std::move(hostName),
                            .hostForm = hostForm,
                            .folder = folder};
    if (wanted.dropsDot) component.dos.pop_back();
    return component;
}

// A file that the program creates gets the lower-case cut name; a typed
// component without a cut form that matches nothing is a bad name.
FoundComponent missingComponent(const TypedComponent& typed) {
    if (!typed.cut) return {};
    return {PathComponent{.dos = *typed.cut,
                          .host = lowerCaseText(*typed.cut),
                          .presence = PathComponent::Presence::missing}};
}

FoundComponent hostFailure(Fault fault) { return {std::nullopt, fault}; }

// What the direct forms of the wanted names told.
struct DirectAnswer {
    // The ranking's choice, known without a listing.
    std::optional<PathComponent> chosen;
    // The first form found, which a listing may outrank.
    std::optional<PathComponent> firstFound;
    // Every form is known to be absent, in every letter case.
    bool allAbsent = true;
    // A lookup that the host could not answer.
    bool hostCouldNotTell = false;
    Fault fault = Fault::none;
};

// The direct forms of each wanted name in turn, until one is found. An
// all-lower-case entry is always the ranking's choice, an all-upper-case
// one when the lower-case form is not there, and a name that cannot be
// written in another letter case is settled by those two; a form found
// after one that the host could not tell about may be outranked by it.
DirectAnswer askDirectly(const HostNames& host, const std::string& folder, const std::vector<Wanted>& wanted,
                         const TypedComponent& typed) {
    DirectAnswer answer;
    for (const Wanted& name : wanted) {
        const std::vector<Text> forms = directForms(name.name);
        bool absent = true;
        bool ignoresCase = false;
        for (size_t rank = 0; rank < forms.size(); ++rank) {
            const platform::EntryLookup lookup = host.lookup(folder, forms[rank]);
            if (lookup.fault != Fault::none) {
                if (!leavesNameToTheOpen(lookup.fault)) {
                    answer.fault = lookup.fault;
                    return answer;
                }
                answer.hostCouldNotTell = true;
                absent = false;
                continue;
            }
            ignoresCase = ignoresCase || lookup.ignoresCase;
            if (!lookup.exists) continue;
            PathComponent component = foundComponent(name, typed, lookup.hostName, lookup.isDirectory);
            if (answer.allAbsent && absent && (rank < 2 || lookup.ignoresCase)) answer.chosen = std::move(component);
            else answer.firstFound = std::move(component);
            answer.allAbsent = false;
            return answer;
        }
        if (!absent || (!ignoresCase && hasSeveralLetters(name.name))) answer.allAbsent = false;
    }
    return answer;
}

}  // namespace

// Finds a typed component in its host directory: by the name as typed,
// then by its cut form, ignoring letter case both times; a name ending in a
// lone dot also by the name without it. A host name is never shortened to
// match, so projects-2025 never finds projects-2023. A component that has
// no cut form (a Linux name such as dir.lst.bak or .dosbox) is found by the
// name as typed only, and stands on the DOS side as typed; without such an
// entry it is a bad name. The forms that the ranking puts first are asked
// for directly; only what they leave open (an entry in mixed case) needs
// the folder listed, so that a folder that may be searched but not listed
// reaches the forms that the user typed, and a large folder costs a few calls.
FoundComponent FolderSearch::findComponent(const std::string& driveRoot,
                                           const std::vector<PathComponent>& parents, const TypedComponent& typed) {
    if (!parents.empty() && parents.back().missing()) return missingComponent(typed);
    const std::string folder = hostPathOf(driveRoot, parents);
    const std::vector<Wanted> wanted = wantedNames(typed.typed, typed.cut);
    DirectAnswer direct = askDirectly(host_, folder, wanted, typed);
    if (direct.fault != Fault::none) return hostFailure(direct.fault);
    if (direct.chosen) return {std::move(direct.chosen), Fault::none};
    if (direct.allAbsent) return missingComponent(typed);

    std::vector<Text> keys;
    for (const Wanted& name : wanted) keys.push_back(upperCaseText(name.name));
    const IndexAnswer listing = folders_.folders().index(folder, keys, host_);
    if (listing.fault != Fault::none) return hostFailure(listing.fault);
    if (listing.index->listed) {
        for (const Wanted& name : wanted)
            if (const std::string* found = listing.index->hostNameFor(name.name))
                return {foundComponent(name, typed, *found), Fault::none};
        return missingComponent(typed);
    }
    // A folder that may be searched but not listed: the best form found is
    // the best that can be known.
    if (direct.firstFound) return {std::move(direct.firstFound), Fault::none};
    if (!direct.hostCouldNotTell || !typed.cut) return missingComponent(typed);
    // Nothing could be asked there: the open itself tells whether the name
    // is there.
    return {PathComponent{.dos = *typed.cut,
                          .host = std::string(typed.typed),
                          .presence = PathComponent::Presence::unknown}};
}

bool FolderSearch::isFolder(const std::string& driveRoot, const std::vector<PathComponent>& components) {
    const std::string folder = hostPathOf(driveRoot, {components.begin(), components.end() - 1});
    return host_.lookup(folder, components.back().host).isDirectory;
}

ResolvedPath resolveOnHost(std::string_view name, char currentDrive, const DriveLookup& drives, const HostNames& host,
                           FolderCache& folders) {
    FolderSearch search(host, folders);
    return resolvePath(name, currentDrive, drives, &search);
}

namespace {

// The host's lookups, listings and stamps, and what the run's listings
// showed.
class HostNameSearch final : public NameSearch {
public:
    explicit HostNameSearch(platform::Files& files)
        : host_{
              [&files](const std::string& folder, const std::string& entry) {
                  return files.lookupEntry(folder, entry);
              },
              [&files](const std::string& folder, const platform::EntryVisitor& visit) {
                  return files.listDirectory(folder, visit);
              },
              [&files](const std::string& folder) { return files.folderStamp(folder); },
          } {}

    ResolvedPath resolve(std::string_view name, char currentDrive, const DriveLookup& drives) override {
        return resolveOnHost(name, currentDrive, drives, host_, folders_);
    }
    void expectName(std::string_view name) override { folders_.expectName(name); }
    void forget(const std::string& folderHostPath) override { folders_.forget(folderHostPath); }
    bool unchangedSinceListed(const std::string& folderHostPath) override {
        return folders_.unchangedSinceListed(folderHostPath, host_);
    }

private:
    HostNames host_;
    FolderCache folders_;
};

}  // namespace

std::unique_ptr<NameSearch> makeNameSearch(platform::Files& files) { return std::make_unique<HostNameSearch>(files); }

}  // namespace rovan
