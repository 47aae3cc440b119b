/*
 * Derives module base addresses and paths from the dynamic loader's view of the process. BaseOf
 * computes a base from an object's program headers. ExecutableBase caches the base of the first
 * object that dl_iterate_phdr reports. ModulePathOf walks the same list to find the object with a
 * given base.
 */
#include "module_map.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace kernel_detail {

namespace {

// Adds the load bias to the lowest PT_LOAD address and rounds down to a page. With 4096-byte
// pages, bias 0x7f0000000000 and lowest 0x1040 give 0x7f0000001000. An object with no PT_LOAD
// segment gives 0.
std::uintptr_t BaseOf(const dl_phdr_info* info) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    std::uintptr_t lowest = UINTPTR_MAX;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_LOAD && ph.p_vaddr < lowest) lowest = ph.p_vaddr;
    }
    if (lowest == UINTPTR_MAX) return 0;
    return (info->dlpi_addr + lowest) & ~(page - 1);
}

}  // namespace

std::uintptr_t ModuleBaseOf(const void* address) {
    Dl_info info{};
    // dli_fbase is the loader's base for the object. An address outside any loaded object gives 0.
    if (!dladdr(address, &info) || !info.dli_fbase) return 0;
    return reinterpret_cast<std::uintptr_t>(info.dli_fbase);
}

std::uintptr_t ExecutableBase() {
    static const std::uintptr_t base = [] {
        std::uintptr_t found = 0;
        // The first object the loader reports is the executable itself.
        dl_iterate_phdr(
            [](dl_phdr_info* info, size_t, void* data) {
                *static_cast<std::uintptr_t*>(data) = BaseOf(info);
                // Returning nonzero stops the walk after the first object.
                return 1;
            },
            &found);
        return found;
    }();
    return base;
}

std::string ModulePathOf(std::uintptr_t base) {
    if (base == 0 || base == ExecutableBase()) {
        char path[PATH_MAX];
        // readlink does not terminate its output, so the string is built from the returned length.
        // A failure gives an empty string.
        ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
        return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
    }
    struct Search {
        std::uintptr_t base;
        std::string path;
    } search{base, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            // Objects with an empty name are skipped. realpath resolves links, and the raw name is
            // kept when it fails.
            if (BaseOf(info) != s->base || !info->dlpi_name || !info->dlpi_name[0]) return 0;
            char resolved[PATH_MAX];
            s->path = realpath(info->dlpi_name, resolved) ? resolved : info->dlpi_name;
            return 1;
        },
        &search);
    return search.path;
}

}  // namespace kernel_detail
