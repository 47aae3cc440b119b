// Addresses found in a page, made absolute the way a browser resolves them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace browser {

// `reference` resolved against the absolute address `base`, without its
// fragment. Only http and https results are returned: other schemes (file:,
// data:, javascript:, ...), empty references and addresses that do not parse
// give nullopt.
std::optional<std::string> ResolveHttpUrl(const std::string& base, std::string_view reference);

// `address` without its fragment when it is an absolute http or https
// address, else nullopt.
std::optional<std::string> NormalizeHttpUrl(std::string_view address);

}  // namespace browser
