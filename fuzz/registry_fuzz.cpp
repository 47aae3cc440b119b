// The classes-root file as another program may leave it: a file that parses
// is written back the same way it reads, and a file that does not parse is
// refused by every change and stays byte for byte as it was.
#include <com/registry.h>
#include <registry_store.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "fuzz_check.h"

using com_detail::ParseRegistry;
using com_detail::RegKey;
using com_detail::SerializeRegistry;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    FUZZ_CHECK(out.good());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("XDG_DATA_HOME", FuzzScratchDirectory("registry").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    RegKey root;
    const LONG status = ParseRegistry(text, root);
    if (status == ERROR_SUCCESS) {
        // Once written by us, the file reads back to the same tree.
        const std::string once = SerializeRegistry(root);
        RegKey again;
        FUZZ_CHECK(ParseRegistry(once, again) == ERROR_SUCCESS);
        FUZZ_CHECK(SerializeRegistry(again) == once);
        return 0;
    }
    FUZZ_CHECK(status == ERROR_BADDB);
    // Damaged: readers and writers refuse it and nobody rewrites it.
    const std::string path = com_detail::RegistryFilePath();
    if (com_detail::RegistryDirectory().empty()) return 0;
    mkdir(com_detail::RegistryDirectory().c_str(), 0700);
    WriteFile(path, text);
    HKEY key = nullptr;
    FUZZ_CHECK(RegCreateKeyExW(HKEY_CLASSES_ROOT, L"CLSID\\{D5DEA129-C130-4268-A3AB-14CED69E052D}",
                               0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) == ERROR_BADDB);
    FUZZ_CHECK(RegDeleteTreeW(HKEY_CLASSES_ROOT, L"CLSID") == ERROR_BADDB);
    FUZZ_CHECK(RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID", 0, KEY_READ, &key) == ERROR_BADDB);
    FUZZ_CHECK(ReadFile(path) == text);
    return 0;
}
