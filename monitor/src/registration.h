// Writing and removing the component's registry entries.
#pragma once

#include <com/hresult.h>

namespace httpmon {

// AppID entries (script 101), class entries (script 102), then the type
// library; the first failure is returned.
HRESULT RegisterServer();
// Class entries and the type library, then the AppID entries; goes on
// after a failure and returns the first one.
HRESULT UnregisterServer();

}  // namespace httpmon
