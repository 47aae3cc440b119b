// What a page needs besides itself: the addresses of its style sheets,
// scripts, images, media and frames, found the way a browser that runs no
// scripts finds them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace browser {

enum class PartKind {
    kStyleSheet,  // fetched and scanned for more parts
    kScript,
    kImage,
    kMedia,
    kFrame,  // loaded as a document of its own
    kIcon,
};

struct Part {
    PartKind kind;
    std::string url;  // absolute http or https, no fragment

    bool operator==(const Part&) const = default;
};

inline constexpr std::size_t kMaxPartsPerDocument = 1000;

// The parts an HTML document names, in document order, each address once,
// at most `limit`. Addresses are resolved against the document's first
// <base href> (itself resolved against `documentUrl`), else `documentUrl`.
// Only http and https addresses are kept.
std::vector<Part> FindHtmlParts(std::string_view html, const std::string& documentUrl,
                                std::size_t limit = kMaxPartsPerDocument);

// The parts a style sheet names (`@import` as style sheets, `url()` as
// images), resolved against the sheet's own address.
std::vector<Part> FindCssParts(std::string_view css, const std::string& sheetUrl,
                               std::size_t limit = kMaxPartsPerDocument);

}  // namespace browser
