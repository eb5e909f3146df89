// Path resolution on a host with drives of its own: each letter has its
// root among the host paths and a current folder of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "runtime/hostNames.h"

namespace rovan {
namespace {

using platform::DriveRoot;
using platform::Fault;

// Z: is the current drive on the host's own root; D: has its root at "D:"
// and stands in \PCB; E: exists but its current folder cannot be read.
struct DriveHost {
    std::map<std::string, std::vector<std::string>> folders = {
        {"/", {"w"}},
        {"/w", {"dir.lst"}},
        {"D:/", {"pcb", "Board"}},
        {"D:/pcb", {"Dir.Lst", "dirlst.o"}},
        {"D:/Board", {"GEN"}},
        {"D:/Board/GEN", {"dir.lst"}},
    };

    DriveLookup drives() const {
        return [](char letter) -> std::optional<DriveRoot> {
            switch (letter) {
                case 'Z': return DriveRoot{"", "/w"};
                case 'D': return DriveRoot{"D:", "/pcb"};
                case 'E': return DriveRoot{"E:", std::nullopt};
                default: return std::nullopt;
            }
        };
    }
    HostNames lister() const {
        return {
            [this](const std::string& folder, const std::string& name) {
                platform::EntryLookup lookup;
                const auto found = folders.find(folder);
                if (found == folders.end()) return lookup;
                lookup.exists = std::find(found->second.begin(), found->second.end(), name) != found->second.end();
                if (lookup.exists) lookup.hostName = name;
                return lookup;
            },
            [this](const std::string& folder, const platform::EntryVisitor& visit) {
                const auto found = folders.find(folder);
                if (found == folders.end()) return Fault::notFound;
                for (const std::string& name : found->second) visit(name);
                return Fault::none;
            },
            nullptr,
        };
    }
    ResolvedPath resolve(std::string_view name) const {
        FolderCache cache;
        return resolveOnHost(name, 'Z', drives(), lister(), cache);
    }
};

TEST(ResolveOnDrives, EachDriveHasItsRootAndItsOwnCurrentFolder) {
    const struct {
        std::string name;
        std::string dosPath;
        std::string hostPath;
    } cases[] = {
        {"dir.lst", "Z:\\W\\DIR.LST", "/w/dir.lst"},
        {"z:dir.lst", "Z:\\W\\DIR.LST", "/w/dir.lst"},
        {"d:dir.lst", "D:\\PCB\\DIR.LST", "D:/pcb/Dir.Lst"},
        {"D:\\BOARD\\gen\\DIR.LST", "D:\\BOARD\\GEN\\DIR.LST", "D:/Board/GEN/dir.lst"},
        {"d:..\\board/gen\\dir.lst", "D:\\BOARD\\GEN\\DIR.LST", "D:/Board/GEN/dir.lst"},
        {"d:\\", "D:\\", "D:/"},
        {"e:\\x.lst", "E:\\X.LST", "E:/x.lst"},
    };
    const DriveHost host;
    for (const auto& entry : cases) {
        const ResolvedPath resolved = host.resolve(entry.name);
        EXPECT_EQ(resolved.error, errorCode::none) << entry.name;
        EXPECT_EQ(resolved.dosPath, entry.dosPath) << entry.name;
        EXPECT_EQ(resolved.hostPath, entry.hostPath) << entry.name;
    }
}

TEST(ResolveOnDrives, RefusesDrivesWithoutARootAndClimbsNoHigherThanOne) {
    const DriveHost host;
    EXPECT_EQ(host.resolve("q:dir.lst").error, errorCode::deviceUnavailable);
    EXPECT_EQ(host.resolve("q:\\dir.lst").error, errorCode::deviceUnavailable);
    // E: is there, but a name relative to its unreadable current folder is
    // not.
    EXPECT_EQ(host.resolve("e:dir.lst").error, errorCode::deviceUnavailable);
    EXPECT_EQ(host.resolve("d:..\\..\\dir.lst").error, errorCode::badFileName);
}

TEST(ResolveOnDrives, TheSameFileOnTheCurrentDriveResolvesToOneDosPath) {
    const DriveHost host;
    EXPECT_EQ(host.resolve("dirlst.o").dosPath, host.resolve("z:\\w\\DIRLST.O").dosPath);
    EXPECT_EQ(host.resolve("d:dirlst.o").dosPath, host.resolve("D:\\PCB\\dirlst.o").dosPath);
    EXPECT_NE(host.resolve("d:dirlst.o").dosPath, host.resolve("z:\\pcb\\dirlst.o").dosPath);
}

TEST(ResolveOnDrives, TheCurrentFolderOfTheDriveCountsTowardTheLongestPath) {
    DriveHost host;
    const std::string deep = "/" + std::string(8, 'a') + "/" + std::string(8, 'b') + "/" + std::string(8, 'c');
    const DriveLookup drives = [&deep](char letter) -> std::optional<DriveRoot> {
        if (letter != 'D') return std::nullopt;
        return DriveRoot{"D:", deep + deep + deep + deep};
    };
    // Twelve folders of eight with their separators take 108 characters,
    // of which a DOS current folder could hold 64: "D:", 64 and five
    // folders and a name (58) fit, six folders and a name do not.
    FolderCache cache;
    const std::string five = "abcdefgh\\abcdefgh\\abcdefgh\\abcdefgh\\abcdefgh\\";
    const ResolvedPath fits = resolveOnHost("d:" + five + "abcdefgh.ijk", 'D', drives, host.lister(), cache);
    EXPECT_EQ(fits.error, errorCode::none);
    EXPECT_EQ(fits.dosPath.size(), 2 + 108 + 58u);
    EXPECT_EQ(resolveOnHost("d:" + five + "abcdefgh\\abcdefgh.ijk", 'D', drives, host.lister(), cache).error,
              errorCode::badFileName);
}

}  // namespace
}  // namespace rovan
