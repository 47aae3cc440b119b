// The classes-root file: parsing, serialising, and the locked atomic
// replacement that every change goes through.
#pragma once

#include <kernel/types.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "utf8.h"

namespace com_detail {

struct RegKey {
    std::map<std::wstring, std::unique_ptr<RegKey>, LessNoCase> subkeys;
    // "" is the default value.
    std::map<std::wstring, std::wstring, LessNoCase> values;
};

// $XDG_DATA_HOME/netdiag (else $HOME/.local/share/netdiag).
std::string RegistryDirectory();
std::string RegistryFilePath();

// A missing file is an empty registry. ERROR_BADDB when the file does not
// parse, ERROR_CANTREAD when it cannot be read.
LONG ParseRegistry(const std::string& text, RegKey& root);
std::string SerializeRegistry(const RegKey& root);
LONG LoadRegistry(RegKey& root);

// Under the writers' lock: loads the file, lets `change` edit the tree and,
// when it reports a change and success, replaces the file (temporary file,
// fsync, rename). A file that does not parse is never replaced.
LONG UpdateRegistry(const std::function<LONG(RegKey& root, bool& changed)>& change);

// Tests: called once the temporary file holds half of the new text.
extern void (*g_registryWriteHook)();

}  // namespace com_detail
