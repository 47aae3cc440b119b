// Where modules are mapped: a module's handle is its base address.
#pragma once

#include <cstdint>
#include <string>

namespace kernel_detail {

// Base address of the loaded object that contains `address`, 0 if none.
std::uintptr_t ModuleBaseOf(const void* address);
std::uintptr_t ExecutableBase();
// File path of the loaded object mapped at `base` (empty if none).
std::string ModulePathOf(std::uintptr_t base);

}  // namespace kernel_detail
