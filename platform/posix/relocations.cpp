// The program's relocated data, read-only once it has started.

#if defined(__linux__) && !defined(__GLIBC__)
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#endif

#include "platform/posix/internal.h"

namespace rovan::platform {

#if defined(__linux__) && !defined(__GLIBC__)
namespace {

// The first object that dl_iterate_phdr reports is the program itself: its
// GNU_RELRO pages, whole pages only as a loader takes them, become
// read-only, unless the program has a loader (PT_INTERP) that did so.
int protectProgram(dl_phdr_info* info, size_t, void*) {
    const ElfW(Phdr)* relocated = nullptr;
    for (size_t index = 0; index < info->dlpi_phnum; ++index) {
        const ElfW(Phdr)& header = info->dlpi_phdr[index];
        if (header.p_type == PT_INTERP) return 1;
        if (header.p_type == PT_GNU_RELRO) relocated = &header;
    }
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (relocated == nullptr || pageSize <= 0) return 1;
    const uintptr_t page = static_cast<uintptr_t>(pageSize);
    const uintptr_t first = info->dlpi_addr + relocated->p_vaddr;
    const uintptr_t start = first & ~(page - 1);
    const uintptr_t end = (first + relocated->p_memsz) & ~(page - 1);
    if (end > start) mprotect(reinterpret_cast<void*>(start), end - start, PROT_READ);
    return 1;
}

}  // namespace

void protectRelocatedData() noexcept { dl_iterate_phdr(protectProgram, nullptr); }
#else
// The GNU library's start-up and loader, and macOS's, protect it already.
void protectRelocatedData() noexcept {}
#endif

}  // namespace rovan::platform
