// The program's relocated data (GNU_RELRO) is read-only once the platform
// has started, whoever made it so: the loader of a dynamic program, or the
// platform itself in a static program whose C library leaves it writable.
#include <link.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/hostPlatform.h"

namespace rovan::platform {
namespace {

char* noArguments[] = {const_cast<char*>("rovan"), nullptr};

struct Range {
    uintptr_t start = 0, end = 0;
};

// The whole pages of this test program's GNU_RELRO segment.
Range relocatedPages() {
    Range range;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
            for (size_t index = 0; index < info->dlpi_phnum; ++index) {
                const ElfW(Phdr)& header = info->dlpi_phdr[index];
                if (header.p_type != PT_GNU_RELRO) continue;
                const uintptr_t first = info->dlpi_addr + header.p_vaddr;
                auto* found = static_cast<Range*>(data);
                found->start = first & ~(page - 1);
                found->end = (first + header.p_memsz) & ~(page - 1);
            }
            return 1;
        },
        &range);
    return range;
}

TEST(RelocatedData, IsReadOnlyOnceThePlatformHasStarted) {
    HostPlatform platform(1, noArguments);
    const Range pages = relocatedPages();
    if (pages.end <= pages.start) GTEST_SKIP() << "this test program has no whole page of relocated data";
    std::ifstream maps("/proc/self/maps");
    ASSERT_TRUE(maps.is_open());
    int covering = 0;
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        uintptr_t start = 0, end = 0;
        char dash = 0;
        std::string permissions;
        fields >> std::hex >> start >> dash >> end >> permissions;
        if (end <= pages.start || start >= pages.end) continue;
        ++covering;
        EXPECT_EQ(permissions.substr(0, 2), "r-") << line;
    }
    EXPECT_GT(covering, 0) << "no mapping holds the relocated data";
}

}  // namespace
}  // namespace rovan::platform
