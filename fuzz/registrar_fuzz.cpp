// Registrar scripts: whatever the script holds, a script that does not
// parse writes nothing, one that parses registers and unregisters without
// harm, and the registry file stays readable throughout.
#include <com/registrar.h>
#include <com/registry.h>
#include <registry_store.h>
#include <utf8.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_check.h"

namespace {

bool RegistryReadable() {
    com_detail::RegKey root;
    return com_detail::LoadRegistry(root) == ERROR_SUCCESS;
}

bool RegistryExists() { return access(com_detail::RegistryFilePath().c_str(), F_OK) == 0; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("XDG_DATA_HOME", FuzzScratchDirectory("registrar").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Every key is a locked, synced rewrite of the file: keep scripts small.
    if (size > 4096) return 0;
    std::remove(com_detail::RegistryFilePath().c_str());
    const std::wstring script =
        com_detail::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    static const RegistrarReplacement table[] = {
        {L"MODULE", L"/opt/netdiag/http.dll"},
        {L"APPID", L"{3D2C2AA0-6332-48A6-81F9-F1C17A070B2F}"},
    };
    const HRESULT registered = RegistrarRunScript(script.c_str(), TRUE, table, 2);
    if (registered == REGISTRAR_E_SYNTAX) {
        FUZZ_CHECK(!RegistryExists());
        FUZZ_CHECK(RegistrarRunScript(script.c_str(), FALSE, table, 2) == REGISTRAR_E_SYNTAX);
        return 0;
    }
    FUZZ_CHECK(RegistryReadable());
    RegistrarRunScript(script.c_str(), FALSE, table, 2);
    FUZZ_CHECK(RegistryReadable());
    return 0;
}
