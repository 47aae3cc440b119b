// The built-in http and https protocols.
#pragma once

#include <com/unknown.h>

namespace urlmon {

// The class object of the built-in protocol (not counted: it lives as long as
// the process).
IClassFactory* BuiltinProtocolFactory(bool secure);
// Registers both classes with the COM layer's built-in classes (again after a
// revocation; harmless when already done).
void RegisterBuiltinProtocols();

}  // namespace urlmon
