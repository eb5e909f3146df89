#include "runtime/hostNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace rovan {
namespace {

using platform::EntryLookup;
using platform::Fault;

// A host of folders held in memory. A folder that is not held here can be
// neither searched nor listed; one in unlistable can be searched (its
// names looked up) but not listed, as a folder of mode 0711.
struct HostFolders {
    std::map<std::string, std::vector<std::string>> folders;
    std::set<std::string> unlistable;
    std::vector<std::string> listed;
    std::vector<std::string> searched;  // the folder of each lookup
    int lookups = 0;

    HostNames lister() {
        return {
            [this](const std::string& folder, const std::string& name) {
                ++lookups;
                searched.push_back(folder);
                EntryLookup lookup;
                const auto found = folders.find(folder);
                if (found == folders.end()) {
                    lookup.fault = Fault::accessDenied;
                    return lookup;
                }
                lookup.exists = std::find(found->second.begin(), found->second.end(), name) != found->second.end();
                if (lookup.exists) lookup.hostName = name;
                return lookup;
            },
            [this](const std::string& folder, const platform::EntryVisitor& visit) {
                listed.push_back(folder);
                const auto found = folders.find(folder);
                if (found == folders.end() || unlistable.contains(folder)) return Fault::accessDenied;
                for (const std::string& name : found->second) visit(name);
                return Fault::none;
            },
            nullptr,
        };
    }
};

// A host without drives of its own, as Linux is: its root is C:, the only
// and current drive. workingDirectory is nullopt when it cannot be read.
ResolvedPath resolveOnC(std::string_view name, const std::optional<std::string>& workingDirectory,
                        const HostNames& host, FolderCache& folders) {
    const DriveLookup onlyDrive = [&workingDirectory](char letter) -> std::optional<platform::DriveRoot> {
        if (letter != 'C') return std::nullopt;
        return platform::DriveRoot{"", workingDirectory};
    };
    return resolveOnHost(name, 'C', onlyDrive, host, folders);
}

ResolvedPath resolveOnC(std::string_view name, const std::optional<std::string>& workingDirectory,
                        const HostNames& host) {
    FolderCache folders;
    return resolveOnC(name, workingDirectory, host, folders);
}

ResolvedPath resolveOnEmptyHost(std::string_view name, const std::string& workingDirectory = "/home/me") {
    HostFolders host;
    return resolveOnC(name, workingDirectory, host.lister());
}

TEST(ResolvePath, BuildsTheDosPath) {
    const struct {
        std::string name;
        std::string dosPath;
    } cases[] = {
        {"dirlst.o", "C:\\HOME\\ME\\DIRLST.O"},
        {"c:dir.lst", "C:\\HOME\\ME\\DIR.LST"},
        {"C:\\pcb\\dir.lst", "C:\\PCB\\DIR.LST"},
        {"c:/pcb/dir.lst", "C:\\PCB\\DIR.LST"},
        {"\\pcb/sub\\dir.lst", "C:\\PCB\\SUB\\DIR.LST"},
        {".\\x", "C:\\HOME\\ME\\X"},
        {"..\\x", "C:\\HOME\\X"},
        {"..\\..\\x", "C:\\X"},
        {"a\\..\\b", "C:\\HOME\\ME\\B"},
        {"x\\.", "C:\\HOME\\ME\\X"},
        {"x\\..", "C:\\HOME\\ME"},
        {"\\", "C:\\"},
        {"c:", "C:\\HOME\\ME"},
        {"\\pcb\\\\dir.lst", "C:\\PCB\\DIR.LST"},
        {"ABCDEFGHIJ", "C:\\HOME\\ME\\ABCDEFGH.IJ"},
        {"ABCDEFGHIJKLM", "C:\\HOME\\ME\\ABCDEFGH.IJK"},
        {"abcdefgh.ijklm", "C:\\HOME\\ME\\ABCDEFGH.IJK"},
        {"A.TXTX", "C:\\HOME\\ME\\A.TXT"},
        {"\\projects-2025\\x", "C:\\PROJECTS.-20\\X"},
        {"\\caf\xe9.lst", "C:\\CAF\xe9.LST"},
        {"\\a b\\*.?", "C:\\A B\\*.?"},
    };
    for (const auto& entry : cases) {
        const ResolvedPath resolved = resolveOnEmptyHost(entry.name);
        EXPECT_EQ(resolved.error, errorCode::none) << entry.name;
        EXPECT_EQ(resolved.dosPath, entry.dosPath) << entry.name;
    }
}

TEST(ResolvePath, RefusesWhatTheNamingRulesForbid) {
    const struct {
        std::string name;
        ErrorCode error;
    } cases[] = {
        {"d:dir.lst", errorCode::deviceUnavailable},
        {"A:\\dir.lst", errorCode::deviceUnavailable},
        {"\\..\\x", errorCode::badFileName},
        {"..\\..\\..\\x", errorCode::badFileName},
        {"dir\tlst", errorCode::badFileName},
        {std::string("di\x01r"), errorCode::badFileName},
        {"a.b.c", errorCode::badFileName},
        {".hidden", errorCode::badFileName},
        {"...", errorCode::badFileName},
        {"x\\...\\y", errorCode::badFileName},
        {"ABCDEFGHI.X", errorCode::badFileName},
        {"A.TXTX.Y", errorCode::badFileName},
        {"c:\\pcb:\\dir.lst", errorCode::badFileName},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(resolveOnEmptyHost(entry.name).error, entry.error) << entry.name;

    for (const char forbidden : std::string("\"+,:;<=>[]|")) {
        const std::string name = std::string("ab") + forbidden + "c";
        EXPECT_EQ(resolveOnEmptyHost(name).error, errorCode::badFileName) << name;
    }
}

TEST(ResolvePath, LimitsThePathTo128Characters) {
    // "C:" and sixteen times "\" plus seven characters: 2 + 16 * 8 = 130.
    std::string name;
    for (int index = 0; index < 16; ++index) name += "\\ABCDEFG";
    const std::string fits = name.substr(0, 126);  // "C:" + 126 = 128
    EXPECT_EQ(resolveOnEmptyHost(fits).error, errorCode::none);
    EXPECT_EQ(resolveOnEmptyHost(fits).dosPath.size(), 128u);
    EXPECT_EQ(resolveOnEmptyHost(name.substr(0, 127)).error, errorCode::badFileName);

}

// A working folder counts toward the limit as far as a DOS current folder
// could: whole up to 64 characters, as 64 beyond, however deep it is; what
// is typed counts whole.
TEST(ResolvePath, CountsTheWorkingFolderOnlyAsFarAsADosCurrentFolder) {
    const auto folders = [](int count, const std::string& name) {
        std::string path;
        for (int index = 0; index < count; ++index) path += "/" + name;
        return path;
    };
    // count times "\ABCDEFG" (8 each), then "\" and the last name.
    const auto typed = [](int count, const std::string& last) {
        std::string name;
        for (int index = 0; index < count; ++index) name += "abcdefg\\";
        return name + last;
    };
    const struct {
        std::string workingFolder;
        std::string name;
        ErrorCode error;
    } cases[] = {
        // "\ABCDEFGH.IJK" four times is 52, which counts whole.
        {folders(4, "abcdefgh.ijk"), typed(9, "x"), errorCode::none},          // 2 + 52 + 72 + 2 = 128
        {folders(4, "abcdefgh.ijk"), typed(9, "xx"), errorCode::badFileName},  // 129
        // Nine of them (117), and 150, 1,000 and 4,000 host characters,
        // count as 64.
        {folders(9, "abcdefgh.ijk"), "abcdefgh.ijk", errorCode::none},
        {folders(9, "abcdefgh.ijk"), typed(7, "xxxxx"), errorCode::none},          // 2 + 64 + 56 + 6 = 128
        {folders(9, "abcdefgh.ijk"), typed(7, "xxxxxx"), errorCode::badFileName},  // 129
        {folders(150 / 10, "abcdefghi"), "dir.lst", errorCode::none},
        {folders(1000 / 10, "abcdefghi"), "..\\..\\dir.lst", errorCode::none},
        {folders(4000 / 10, "abcdefghi"), ".\\dir.lst", errorCode::none},
        {folders(4000 / 10, "abcdefghi"), typed(7, "xxxxxx"), errorCode::badFileName},
        // An absolute name: the working folder plays no part.
        {folders(400, "abcdefghi"), "\\" + typed(15, "xxxxx"), errorCode::none},  // 2 + 120 + 6 = 128
        {folders(400, "abcdefghi"), "\\" + typed(15, "xxxxxx"), errorCode::badFileName},
    };
    for (const auto& entry : cases) {
        const ResolvedPath resolved = resolveOnEmptyHost(entry.name, entry.workingFolder);
        EXPECT_EQ(resolved.error, entry.error) << entry.workingFolder.size() << ": " << entry.name;
    }
    // The DOS path keeps the whole working folder: it tells files apart.
    const ResolvedPath deep = resolveOnEmptyHost("dir.lst", folders(100, "abcdefghi"));
    EXPECT_EQ(deep.dosPath.size(), 2 + 100 * 11 + 8u);  // "C:", "\ABCDEFGH.I" each, "\DIR.LST"
}

TEST(ResolvePath, FoldsTheWorkingDirectoryWithoutRefusingIt) {
    const ResolvedPath resolved = resolveOnEmptyHost("dir.lst", "/home/projects-2025/.config/a,b");
    EXPECT_EQ(resolved.error, errorCode::none);
    EXPECT_EQ(resolved.dosPath, "C:\\HOME\\PROJECTS.-20\\.CON\\A,B\\DIR.LST");
    EXPECT_EQ(resolved.hostPath, "/home/projects-2025/.config/a,b/dir.lst");

    EXPECT_EQ(resolveOnEmptyHost("dir.lst", "/").dosPath, "C:\\DIR.LST");
}

TEST(ResolvePath, NeedsTheWorkingDirectoryOnlyForARelativeName) {
    HostFolders host;
    EXPECT_EQ(resolveOnC("dir.lst", std::nullopt, host.lister()).error, errorCode::deviceUnavailable);
    EXPECT_EQ(resolveOnC("c:dir.lst", std::nullopt, host.lister()).error, errorCode::deviceUnavailable);
    const ResolvedPath absolute = resolveOnC("\\pcb\\dir.lst", std::nullopt, host.lister());
    EXPECT_EQ(absolute.error, errorCode::none);
    EXPECT_EQ(absolute.dosPath, "C:\\PCB\\DIR.LST");
}

TEST(ResolvePath, FindsHostNamesByCaseThenByCutForm) {
    const struct {
        std::vector<std::string> entries;
        std::string name;
        std::string hostPath;
    } cases[] = {
        {{"DIR.LST"}, "dir.lst", "/w/DIR.LST"},
        {{"Dir.Lst", "DIR.LST", "dir.lst"}, "DIR.LST", "/w/dir.lst"},
        {{"Dir.Lst", "DIR.LST"}, "dir.lst", "/w/DIR.LST"},
        {{"Dir.LST", "DiR.lst"}, "dir.lst", "/w/DiR.lst"},
        // The name as typed comes before its cut form.
        {{"ABCDEFGH.IJ", "abcdefghij"}, "ABCDEFGHIJ", "/w/abcdefghij"},
        {{"ABCDEFGH.IJ"}, "abcdefghij", "/w/ABCDEFGH.IJ"},
        {{"abcdefgh.ijk"}, "abcdefghijklm", "/w/abcdefgh.ijk"},
        // Missing: created under the lower-case cut name.
        {{"other"}, "ABCDEFGHIJ", "/w/abcdefgh.ij"},
        {{}, "DIRLST.O", "/w/dirlst.o"},
    };
    for (const auto& entry : cases) {
        HostFolders host;
        host.folders["/w"] = entry.entries;
        const ResolvedPath resolved = resolveOnC(entry.name, "/w", host.lister());
        EXPECT_EQ(resolved.error, errorCode::none) << entry.name;
        EXPECT_EQ(resolved.hostPath, entry.hostPath) << entry.name;
        EXPECT_FALSE(resolved.directoryMissing) << entry.name;
    }
}

TEST(ResolvePath, NeverTakesOneHostFolderForAnother) {
    HostFolders host;
    host.folders["/"] = {"projects-2023", "projects"};
    host.folders["/projects-2023"] = {"dir.lst"};
    const ResolvedPath resolved = resolveOnC("\\projects-2025\\dir.lst", "/", host.lister());
    EXPECT_EQ(resolved.error, errorCode::none);
    EXPECT_TRUE(resolved.directoryMissing);
    EXPECT_EQ(resolved.hostPath.find("2023"), std::string::npos) << resolved.hostPath;
}

TEST(ResolvePath, WalksTheHostSideAlongTheDosSide) {
    HostFolders host;
    host.folders["/"] = {"w"};
    host.folders["/w"] = {"Sub", "dir.lst"};
    host.folders["/w/Sub"] = {"DIR.LST"};

    const ResolvedPath up = resolveOnC("..\\dir.lst", "/w/Sub", host.lister());
    EXPECT_EQ(up.dosPath, "C:\\W\\DIR.LST");
    EXPECT_EQ(up.hostPath, "/w/dir.lst");

    const ResolvedPath down = resolveOnC("/W/SUB/dir.lst", "/", host.lister());
    EXPECT_EQ(down.hostPath, "/w/Sub/DIR.LST");
    EXPECT_FALSE(down.directoryMissing);

    // A missing folder that ".." leaves again is no longer part of the path.
    const ResolvedPath back = resolveOnC("\\w\\gone\\..\\dir.lst", "/", host.lister());
    EXPECT_FALSE(back.directoryMissing);
    EXPECT_EQ(back.hostPath, "/w/dir.lst");

    // Nothing below a missing folder is looked for.
    host.listed.clear();
    host.searched.clear();
    const ResolvedPath gone = resolveOnC("\\w\\gone\\deeper\\dir.lst", "/", host.lister());
    EXPECT_TRUE(gone.directoryMissing);
    EXPECT_EQ(host.listed, (std::vector<std::string>{"/w"}));
    for (const std::string& folder : host.searched) EXPECT_EQ(folder.find("gone"), std::string::npos) << folder;

    // A name that ends in a separator names a folder.
    const ResolvedPath folder = resolveOnC("\\w\\dir.lst\\", "/", host.lister());
    EXPECT_EQ(folder.dosPath, "C:\\W\\DIR.LST");
    EXPECT_EQ(folder.hostPath, "/w/dir.lst/");
    EXPECT_TRUE(resolveOnC("\\w\\none\\", "/", host.lister()).directoryMissing);
}

TEST(ResolvePath, TriesTheDirectFormsBeforeListingAndListsOnlyWhatTheyLeaveOpen) {
    const struct {
        std::vector<std::string> entries;
        bool listable;
        std::string name;
        std::string hostPath;
        bool exists;
        bool listed;
    } cases[] = {
        // An all-lower-case entry is always the ranking's choice, an
        // all-upper-case one when there is no lower-case one.
        {{"dir.lst"}, true, "DIR.LST", "/w/dir.lst", true, false},
        {{"Dir.Lst", "DIR.LST", "dir.lst"}, true, "DIR.LST", "/w/dir.lst", true, false},
        {{"Dir.Lst", "DIR.LST"}, true, "dir.lst", "/w/DIR.LST", true, false},
        {{"dir.lst"}, false, "DIR.LST", "/w/dir.lst", true, false},
        {{"DIR.LST"}, false, "Dir.Lst", "/w/DIR.LST", true, false},
        // A mixed-case entry needs the listing where there is one.
        {{"Dir.Lst"}, true, "DIR.LST", "/w/Dir.Lst", true, true},
        {{"Dir.Lst"}, false, "DIR.LST", "/w/dir.lst", false, true},
        {{"Dir.lst", "DIr.lst"}, true, "Dir.lst", "/w/DIr.lst", true, true},
        {{"Dir.lst"}, false, "Dir.lst", "/w/Dir.lst", true, true},
        // The name as typed outranks its cut form, which the direct forms
        // cannot show without a listing.
        {{"ABCDEFGH.IJ"}, true, "ABCDEFGHIJ", "/w/ABCDEFGH.IJ", true, true},
        {{"AbcdefghiJ", "ABCDEFGH.IJ"}, true, "ABCDEFGHIJ", "/w/AbcdefghiJ", true, true},
        {{"ABCDEFGH.IJ"}, false, "ABCDEFGHIJ", "/w/ABCDEFGH.IJ", true, true},
        // A Linux name that the rules would refuse, in a folder of mode 0711.
        {{"dir.lst.bak"}, false, "DIR.LST.BAK", "/w/dir.lst.bak", true, false},
        // A name with one letter has no other letter case to look for.
        {{"a"}, true, "A.", "/w/a", true, false},
        {{}, true, "X", "/w/x", false, false},
        {{}, true, "XY", "/w/xy", false, true},
    };
    for (const auto& entry : cases) {
        HostFolders host;
        host.folders["/w"] = entry.entries;
        if (!entry.listable) host.unlistable.insert("/w");
        const ResolvedPath resolved = resolveOnC(entry.name, "/w", host.lister());
        EXPECT_EQ(resolved.error, errorCode::none) << entry.name;
        EXPECT_EQ(resolved.hostPath, entry.hostPath) << entry.name;
        EXPECT_EQ(resolved.exists, entry.exists) << entry.name;
        EXPECT_EQ(!host.listed.empty(), entry.listed) << entry.name;
        EXPECT_LE(host.lookups, 6) << entry.name;
    }
}

TEST(ResolvePath, TakesNoDirectFormThatAFailedLookupMayOutrank) {
    HostFolders host;
    host.folders["/w"] = {"Dir.Lst", "DIR.LST"};
    int calls = 0;
    HostNames names = host.lister();
    const auto lookup = names.lookup;
    // The lower-case form cannot be asked for: the upper-case entry found
    // next is not known to be the choice, and the listing decides.
    names.lookup = [&](const std::string& folder, const std::string& name) {
        ++calls;
        if (name == "dir.lst") return EntryLookup{Fault::nameTooLong, false, {}, false};
        return lookup(folder, name);
    };
    const ResolvedPath resolved = resolveOnC("DIR.LST", "/w", names);
    EXPECT_EQ(resolved.hostPath, "/w/DIR.LST");
    EXPECT_EQ(host.listed, (std::vector<std::string>{"/w"}));
    EXPECT_GE(calls, 2);
}

// A failure of the host while a name is looked up or its folder listed (a
// device error, no free handle, no memory) is no answer that the name is
// absent: the resolution stops with it, and the open raises it.
TEST(ResolvePath, StopsAtAFailureOfTheHostInALookupOrAListing) {
    const struct {
        const char* failing;  // "lookup" or "list"
        Fault fault;
    } cases[] = {
        {"lookup", Fault::ioError},     {"lookup", Fault::tooManyOpen}, {"lookup", Fault::other},
        {"list", Fault::ioError},       {"list", Fault::tooManyOpen},   {"list", Fault::other},
    };
    for (const auto& entry : cases) {
        const std::string failing = entry.failing;
        HostFolders host;
        // Dir.Lst in mixed case: only the listing finds it.
        host.folders["/w"] = {"Dir.Lst"};
        HostNames names = host.lister();
        const auto lookup = names.lookup;
        const auto list = names.list;
        names.lookup = [&](const std::string& folder, const std::string& name) {
            if (failing == "lookup" && name == "DIRLST.O") return EntryLookup{entry.fault, false, {}, false};
            return lookup(folder, name);
        };
        names.list = [&](const std::string& folder, const platform::EntryVisitor& visit) {
            return failing == "list" ? entry.fault : list(folder, visit);
        };
        const ResolvedPath resolved = resolveOnC("dirlst.o", "/w", names);
        EXPECT_EQ(resolved.hostFault, entry.fault) << failing << " " << static_cast<int>(entry.fault);
        EXPECT_FALSE(resolved.exists) << failing;
        // A folder that may not be listed leaves the name to the open.
        names.list = [](const std::string&, const platform::EntryVisitor&) { return Fault::accessDenied; };
        names.lookup = lookup;
        EXPECT_EQ(resolveOnC("dirlst.o", "/w", names).hostFault, Fault::none) << failing;
    }
}

// A host whose system resolves DOS names is handed the DOS path as it
// stands: the rules and the limit apply, and no host folder is asked.
TEST(ResolvePath, LeavesTheNameToASystemThatResolvesDosNames) {
    const DriveLookup drives = [](char letter) -> std::optional<platform::DriveRoot> {
        if (letter != 'C' && letter != 'A') return std::nullopt;
        return platform::DriveRoot{"", std::string(letter == 'C' ? "/PCB/MAIN" : "/")};
    };
    // Ten components of thirteen characters: past the 128 of a DOS path.
    std::string tooDeep;
    for (int level = 0; level < 10; ++level) tooDeep += "\\abcdefgh.ijk";
    const struct {
        std::string name;
        ErrorCode error;
        std::string path;
    } cases[] = {
        {"dir.lst", errorCode::none, "C:\\PCB\\MAIN\\DIR.LST"},
        {"..\\abcdefghij", errorCode::none, "C:\\PCB\\ABCDEFGH.IJ"},
        {"a:x.txtx", errorCode::none, "A:\\X.TXT"},
        {"\\", errorCode::none, "C:\\"},
        {"d:x", errorCode::deviceUnavailable, ""},
        {"dir.lst.bak", errorCode::badFileName, ""},
        {".dosbox", errorCode::badFileName, ""},
        {"a;b", errorCode::badFileName, ""},
        {"\\..\\x", errorCode::badFileName, ""},
        {"\\a\\b\\c\\d\\e\\f\\g\\h\\i\\" + std::string(120, 'x'), errorCode::none,
         "C:\\A\\B\\C\\D\\E\\F\\G\\H\\I\\XXXXXXXX.XXX"},
        {tooDeep, errorCode::badFileName, ""},
    };
    for (const auto& entry : cases) {
        const ResolvedPath resolved = resolvePath(entry.name, 'C', drives, nullptr);
        EXPECT_EQ(resolved.error, entry.error) << entry.name;
        EXPECT_EQ(resolved.dosPath, entry.path) << entry.name;
        EXPECT_EQ(resolved.hostPath, entry.path) << entry.name;
        // Whether the file is there, only the system's open tells.
        EXPECT_EQ(resolved.exists, entry.path == "C:\\") << entry.name;
    }
}

TEST(ResolvePath, KeepsTheTypedNameInAFolderThatCannotBeListed) {
    HostFolders host;
    host.folders["/"] = {"locked"};
    const ResolvedPath resolved = resolveOnC("\\locked\\Dir.Lst", "/", host.lister());
    EXPECT_EQ(resolved.error, errorCode::none);
    EXPECT_EQ(resolved.hostPath, "/locked/Dir.Lst");
    EXPECT_FALSE(resolved.directoryMissing);
}

TEST(ResolvePath, ReachesLinuxNamesThatTheNamingRulesWouldRefuse) {
    const std::vector<std::string> entries = {"my-board-dir.lst", "dir.lst.bak", ".bbs", "v1.2.3", "x.y.z",
                                              "Mixed.Case.Name", "a", "abcdefgh.ij"};
    const struct {
        std::string name;
        std::string dosPath;   // empty: refused as a bad name
        std::string hostPath;
    } cases[] = {
        {"my-board-dir.lst", "C:\\W\\MY-BOARD-DIR.LST", "/w/my-board-dir.lst"},
        {"DIR.LST.BAK", "C:\\W\\DIR.LST.BAK", "/w/dir.lst.bak"},
        {".bbs\\dir.lst", "C:\\W\\.BBS\\DIR.LST", "/w/.bbs/DIR.LST"},
        {"v1.2.3", "C:\\W\\V1.2.3", "/w/v1.2.3"},
        {"x.y.z", "C:\\W\\X.Y.Z", "/w/x.y.z"},
        {"mixed.case.name", "C:\\W\\MIXED.CASE.NAME", "/w/Mixed.Case.Name"},
        // "A." and "A" are one name on a DOS disk.
        {"a.", "C:\\W\\A", "/w/a"},
        // A shape refused only for a ninth character still finds its cut form.
        {"ABCDEFGHIJ", "C:\\W\\ABCDEFGH.IJ", "/w/abcdefgh.ij"},
        // Without an entry of that name the rules stand.
        {"my-other-dir.lst", "", ""},
        {"dir.lst.old", "", ""},
        {".dosbox", "", ""},
        {"ABCDEFGHI.X", "", ""},
        {"v1.2.4", "", ""},
    };
    for (const auto& entry : cases) {
        HostFolders host;
        host.folders["/w"] = entries;
        host.folders["/w/.bbs"] = {"DIR.LST"};
        const ResolvedPath resolved = resolveOnC(entry.name, "/w", host.lister());
        if (entry.dosPath.empty()) {
            EXPECT_EQ(resolved.error, errorCode::badFileName) << entry.name;
            continue;
        }
        EXPECT_EQ(resolved.error, errorCode::none) << entry.name;
        EXPECT_EQ(resolved.dosPath, entry.dosPath) << entry.name;
        EXPECT_EQ(resolved.hostPath, entry.hostPath) << entry.name;
    }
}

TEST(ResolvePath, KeepsEveryOtherRuleForLinuxNames) {
    HostFolders host;
    host.folders["/w"] = {"a,b.c.d", "tab\tname.x.y", ".x*", std::string(130, 'n') + ".a.b"};
    host.folders["/"] = {"w", ".hidden.dir"};
    for (const std::string& name : std::vector<std::string>{"a,b.c.d", "tab\tname.x.y", std::string(130, 'n') + ".a.b"})
        EXPECT_EQ(resolveOnC(name, "/w", host.lister()).error, errorCode::badFileName) << name;
    // A wildcard stays in the name, where the open refuses it.
    EXPECT_TRUE(hasWildcardInLastComponent(resolveOnC(".x*", "/w", host.lister()).dosPath));
    // In a folder that cannot be listed, nothing shows that such a name is there.
    EXPECT_EQ(resolveOnC("\\locked\\dir.lst.bak", "/", host.lister()).error, errorCode::badFileName);
    // Above the root is above the root, whatever the names on the way.
    EXPECT_EQ(resolveOnC("..\\..\\.hidden.dir", "/w", host.lister()).error, errorCode::badFileName);
    EXPECT_EQ(resolveOnC("..\\.hidden.dir", "/w", host.lister()).hostPath, "/.hidden.dir");
}

TEST(ResolvePath, DropsADotOrTwoAtTheVeryEnd) {
    HostFolders host;
    host.folders["/w"] = {"dir.lst", "sub"};
    host.folders["/w/sub"] = {"dir.lst"};
    const struct {
        std::string name;
        std::string dosPath;
        std::string hostPath;
    } cases[] = {
        {"dir.lst\\.", "C:\\W\\DIR.LST", "/w/dir.lst"},
        {"sub\\dir.lst\\..", "C:\\W\\SUB", "/w/sub"},
        {"sub\\.\\dir.lst\\.", "C:\\W\\SUB\\DIR.LST", "/w/sub/dir.lst"},
    };
    for (const auto& entry : cases) {
        const ResolvedPath resolved = resolveOnC(entry.name, "/w", host.lister());
        EXPECT_EQ(resolved.dosPath, entry.dosPath) << entry.name;
        EXPECT_EQ(resolved.hostPath, entry.hostPath) << entry.name;
    }
    // A missing last name is a missing file, not a missing folder.
    EXPECT_FALSE(resolveOnC("gone\\.", "/w", host.lister()).directoryMissing);
}

TEST(ResolvePath, ListsAFolderOnceForTheWholeRun) {
    HostFolders host;
    host.folders["/w"] = {"Sub", "Dir.Lst"};
    host.folders["/w/Sub"] = {};
    // Each visit of /w is for a mixed-case entry typed in upper case, which
    // only a listing finds; dirlst.o, missing, needs one too.
    std::string name;
    for (int pair = 0; pair < 1000; ++pair) name += "SUB\\..\\";
    name += "DIR.LST";
    FolderCache cache;
    cache.expectName("dirlst.o");
    const ResolvedPath input = resolveOnC(name, "/w", host.lister(), cache);
    EXPECT_EQ(input.error, errorCode::none);
    EXPECT_EQ(input.hostPath, "/w/Dir.Lst");
    EXPECT_TRUE(input.exists);
    const ResolvedPath output = resolveOnC("dirlst.o", "/w", host.lister(), cache);
    EXPECT_EQ(output.hostPath, "/w/dirlst.o");
    EXPECT_FALSE(output.exists);
    EXPECT_EQ(host.listed, (std::vector<std::string>{"/w"}));

    // A name that the run did not announce is listed for again.
    EXPECT_EQ(resolveOnC("other.lst", "/w", host.lister(), cache).hostPath, "/w/other.lst");
    EXPECT_EQ(host.listed, (std::vector<std::string>{"/w", "/w"}));
}

TEST(DeviceName, NeedsAKnownDeviceAndAColon) {
    for (const std::string name : {"LPT1:", "lpt1:dir.lst", "Cons:", "KYBD:", "SCRN:x", "COM1:", "com2:",
                                   "LPT2:", "lPt3:", "PIPE:"})
        EXPECT_TRUE(isDeviceName(name)) << name;
    for (const std::string name : {"LPT1", "COM3:", "NUL", "CON", "LPT1.TXT", "c:LPT1:", "PRN:", "LPT:"})
        EXPECT_FALSE(isDeviceName(name)) << name;
}

TEST(Wildcard, CountsOnlyInTheLastComponent) {
    EXPECT_TRUE(hasWildcardInLastComponent("C:\\PCB\\*.LST"));
    EXPECT_TRUE(hasWildcardInLastComponent("C:\\PCB\\DIR.LS?"));
    EXPECT_FALSE(hasWildcardInLastComponent("C:\\P*B\\DIR.LST"));
    EXPECT_FALSE(hasWildcardInLastComponent("C:\\PCB\\DIR.LST"));
}

}  // namespace
}  // namespace rovan
