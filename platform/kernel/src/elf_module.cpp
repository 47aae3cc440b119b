/*
 * Reads module files directly through a read-only mapping rather than asking the loader. The ELF
 * header, the program headers and the dynamic section give the DT_NEEDED names, and load segments
 * are checked against the file size. Every read goes through MappedFile::At, which returns null
 * for anything that would run past the mapping. A malformed file therefore yields an empty list or
 * a plain answer rather than a read outside the file. PreloadDependenciesBeside follows the needed
 * names recursively and dlopens those lying in the module's own folder, deepest first, leaving the
 * handles for the caller.
 */
#include "elf_module.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <set>

namespace kernel_detail {

namespace {

// A read-only view of a whole file.
class MappedFile {
public:
    explicit MappedFile(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        // Any open, fstat or mmap failure, or an empty or non-regular file, leaves data_ null, so
        // every later At returns null.
        if (fd < 0) return;
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
            void* data = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ,
                                MAP_PRIVATE, fd, 0);
            if (data != MAP_FAILED) {
                data_ = static_cast<const unsigned char*>(data);
                size_ = static_cast<std::size_t>(info.st_size);
            }
        }
        ::close(fd);
    }
    ~MappedFile() {
        if (data_) ::munmap(const_cast<unsigned char*>(data_), size_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // A pointer to `count` objects at `offset`, or null when they do not fit.
    template <class T>
    const T* At(std::size_t offset, std::size_t count = 1) const {
        // Dividing the remaining bytes avoids overflow in count * sizeof(T). For example, with a
        // size of 100, an offset of 90 and 8-byte objects, one object fits and two do not. A zero
        // count at the end of the file still gives a non-null pointer.
        if (!data_ || offset > size_ || count > (size_ - offset) / sizeof(T)) return nullptr;
        return reinterpret_cast<const T*>(data_ + offset);
    }
    std::size_t Size() const { return size_; }

private:
    const unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
};

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    // A bare name gives "." as its folder. For "/x.so" the folder is empty, so candidates become
    // "/name".
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

void Preload(const std::string& path, std::set<std::string>& seen, std::vector<void*>& handles) {
    const std::string folder = FolderOf(path);
    for (const std::string& name : NeededLibraries(path)) {
        const std::string candidate = folder + "/" + name;
        // Names holding a slash are paths the loader resolves itself. The seen set is keyed on the
        // full candidate and filled before the existence check, so cycles and repeated
        // dependencies are visited once.
        if (name.find('/') != std::string::npos || !seen.insert(candidate).second) continue;
        if (::access(candidate.c_str(), R_OK) != 0) continue;
        // Opening its dependencies before the library itself lets the loader find them already
        // loaded by name. A dlopen failure is skipped without a report.
        Preload(candidate, seen, handles);  // its own dependencies first
        if (void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL))
            handles.push_back(handle);
    }
}

}  // namespace

std::vector<std::string> NeededLibraries(const std::string& path) {
    std::vector<std::string> names;
    MappedFile file(path);
    const auto* header = file.At<ElfW(Ehdr)>(0);
    // Only files of this process's word size are read, and only when the program header entry size
    // matches the struct used to index them.
    if (!header || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 ||
        header->e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
        header->e_phentsize != sizeof(ElfW(Phdr)))
        return names;
    const auto* segments = file.At<ElfW(Phdr)>(header->e_phoff, header->e_phnum);
    if (!segments) return names;

    // Addresses in the dynamic section are where the file is mapped; the
    // load segments say where that is in the file.
    auto fileOffset = [&](ElfW(Addr) address) -> std::size_t {
        for (int i = 0; i < header->e_phnum; ++i) {
            const auto& s = segments[i];
            if (s.p_type == PT_LOAD && address >= s.p_vaddr && address - s.p_vaddr < s.p_filesz)
                return static_cast<std::size_t>(address - s.p_vaddr + s.p_offset);
        }
        // An address outside every load segment maps to the file size, which makes any non-empty
        // table read below fail.
        return file.Size();
    };
    for (int i = 0; i < header->e_phnum; ++i) {
        if (segments[i].p_type != PT_DYNAMIC) continue;
        const std::size_t count = segments[i].p_filesz / sizeof(ElfW(Dyn));
        const auto* dynamic = file.At<ElfW(Dyn)>(segments[i].p_offset, count);
        if (!dynamic) return names;
        std::size_t strings = file.Size(), stringsSize = 0;
        // The dynamic array ends at DT_NULL or at the segment's file size, whichever comes first.
        // A missing DT_STRTAB leaves the strings offset at the file size.
        for (std::size_t d = 0; d < count && dynamic[d].d_tag != DT_NULL; ++d) {
            if (dynamic[d].d_tag == DT_STRTAB) strings = fileOffset(dynamic[d].d_un.d_ptr);
            if (dynamic[d].d_tag == DT_STRSZ) stringsSize = dynamic[d].d_un.d_val;
        }
        const auto* table = file.At<char>(strings, stringsSize);
        if (!table) return names;
        for (std::size_t d = 0; d < count && dynamic[d].d_tag != DT_NULL; ++d) {
            if (dynamic[d].d_tag != DT_NEEDED || dynamic[d].d_un.d_val >= stringsSize) continue;
            const char* name = table + dynamic[d].d_un.d_val;
            // strnlen is bounded by the rest of the table, so a name without a terminator stops at
            // the table's end.
            names.emplace_back(name, strnlen(name, stringsSize - dynamic[d].d_un.d_val));
        }
        // Only the first dynamic segment is read.
        break;
    }
    return names;
}

bool IsTruncatedElf(const std::string& path) {
    MappedFile file(path);
    const auto* header = file.At<ElfW(Ehdr)>(0, 1);
    // An unreadable or non-ELF file is not called truncated; the loader is left to reject it with
    // its own reason.
    if (!header) return false;
    if (std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0) return false;
    if (header->e_phentsize != sizeof(ElfW(Phdr))) return false;  // the loader refuses it itself
    const auto* segments = file.At<ElfW(Phdr)>(header->e_phoff, header->e_phnum);
    // A program header table that does not fit in the file already means the file was cut short.
    if (!segments) return true;
    for (int i = 0; i < header->e_phnum; ++i) {
        const auto& s = segments[i];
        if (s.p_type == PT_LOAD &&
            (s.p_offset > file.Size() || s.p_filesz > file.Size() - s.p_offset))
            return true;
    }
    return false;
}

std::vector<void*> PreloadDependenciesBeside(const std::string& path) {
    std::set<std::string> seen;
    std::vector<void*> handles;
    Preload(path, seen, handles);
    return handles;
}

}  // namespace kernel_detail
