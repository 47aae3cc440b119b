// What the kernel layer reads of a module file before handing it to the
// loader: whether it is whole, and the libraries it needs (for the altered
// search path: those lying in the module's own folder are loaded from there
// first, so that the loader then finds them by name).
#pragma once

#include <string>
#include <vector>

namespace kernel_detail {

// Loads (recursively) every library that the module at `path` needs and that
// lies beside it. The returned handles are to be closed once the module
// itself is loaded (it then holds its own references) or has failed to load.
std::vector<void*> PreloadDependenciesBeside(const std::string& path);

// The names of the libraries an ELF file needs (DT_NEEDED), in order; empty
// for a file that cannot be read or is not an ELF shared object of this
// machine's class.
std::vector<std::string> NeededLibraries(const std::string& path);

// True for an ELF file whose segments reach past its end (a module cut
// short): the loader would map them and fault on the missing pages.
bool IsTruncatedElf(const std::string& path);

}  // namespace kernel_detail
