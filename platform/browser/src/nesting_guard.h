// Keeps hostile nesting away from the HTML parser. The tree builder looks
// through its stack of open elements (and its list of open formatting
// elements) for many tags, so a page of 100,000 unclosed <div> or <b> costs
// it quadratic time. A quick linear pass over the tags counts the elements
// left open; every start tag that would open one more than the bound is
// closed right after itself. The element's attributes stay where they are,
// and what it held becomes its following siblings, which is all that the
// search for a page's parts needs.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace browser {

inline constexpr std::size_t kMaxOpenElements = 128;

// The document with the end tags added, or nullopt when it nests no deeper
// than `maxOpen` and can be parsed as it is.
std::optional<std::string> BoundNesting(std::string_view html,
                                        std::size_t maxOpen = kMaxOpenElements);

}  // namespace browser
