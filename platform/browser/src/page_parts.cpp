/*
 * Parses the page with gumbo after BoundNesting has capped its nesting, finds the first <base
 * href>, then walks the tree depth first in document order. Each element's attributes go through
 * ElementParts, and the text inside <style> goes to the CSS scanner. Every address funnels into
 * one PartList, which resolves it against the current base, drops repeats and stops taking more at
 * the limit; the walk also ends once the list is full. FindCssParts uses the same list with the
 * CSS scanner alone.
 */
#include "page_parts.h"

#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <unordered_set>

#include "css_scan.h"
#include "nesting_guard.h"
#include "url_resolve.h"

namespace browser {
namespace {

// Collects resolved addresses once each, up to the limit.
class PartList {
public:
    PartList(std::string base, std::size_t limit) : base_(std::move(base)), limit_(limit) {}

    void SetBase(std::string base) { base_ = std::move(base); }
    const std::string& Base() const { return base_; }
    // With a limit of 0 the list is full from the start and nothing is ever added.
    bool Full() const { return parts_.size() >= limit_; }

    // Resolution comes before the duplicate check, so "a.png" and "./a.png" on one page count
    // once; a reference that does not resolve to http(s) is dropped without using up the limit.
    void Add(PartKind kind, std::string_view reference) {
        if (Full()) return;
        auto url = ResolveHttpUrl(base_, reference);
        if (!url || !seen_.insert(*url).second) return;
        parts_.push_back({kind, std::move(*url)});
    }

    void AddCss(std::string_view css) {
        // The scanner reports each address with a flag: @import targets become style sheets and
        // every other url() an image.
        ScanCss(css, [this](std::string_view address, bool import) {
            Add(import ? PartKind::kStyleSheet : PartKind::kImage, address);
        });
    }

    std::vector<Part> Take() { return std::move(parts_); }

private:
    std::string base_;
    std::size_t limit_;
    std::unordered_set<std::string> seen_;
    std::vector<Part> parts_;
};

const char* Attribute(const GumboElement& e, const char* name) {
    const GumboAttribute* a = gumbo_get_attribute(&e.attributes, name);
    return a ? a->value : nullptr;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// rel is a set of space-separated tokens: "shortcut icon", "Stylesheet".
bool HasToken(const char* list, std::string_view token) {
    if (!list) return false;
    std::string_view rest(list);
    while (!rest.empty()) {
        while (!rest.empty() && IsSpace(rest.front())) rest.remove_prefix(1);
        std::size_t n = 0;
        while (n < rest.size() && !IsSpace(rest[n])) ++n;
        if (n && EqualsNoCase(rest.substr(0, n), token)) return true;
        rest.remove_prefix(n);
    }
    return false;
}

// The candidate of a srcset that a display of ordinary density takes: the
// one marked 1x (or unmarked); else `src` when there is one; else the first.
std::optional<std::string> PickFromSrcset(const char* srcset, const char* src) {
    // For "a.png 2x, b.png 1x": the first candidate has descriptors "2x" and is remembered as
    // `first`; the second has "1x" and "b.png" is returned.
    std::string_view rest(srcset);
    std::optional<std::string> first;
    while (!rest.empty()) {
        while (!rest.empty() && (IsSpace(rest.front()) || rest.front() == ','))
            rest.remove_prefix(1);
        std::size_t n = 0;
        while (n < rest.size() && !IsSpace(rest[n])) ++n;
        std::string_view url = rest.substr(0, n);
        rest.remove_prefix(n);
        // A candidate without descriptors may end in the comma itself.
        bool bare = false;
        // In "a.png, b.png 2x" the first token is "a.png,", so the candidate is "a.png" with no
        // descriptors and is returned at once.
        while (!url.empty() && url.back() == ',') {
            url.remove_suffix(1);
            bare = true;
        }
        std::string_view descriptors;
        if (!bare) {
            std::size_t d = 0;
            int depth = 0;
            // A comma inside parentheses does not end the descriptors.
            while (d < rest.size() && (depth > 0 || rest[d] != ',')) {
                if (rest[d] == '(') ++depth;
                if (rest[d] == ')' && depth > 0) --depth;
                ++d;
            }
            descriptors = rest.substr(0, d);
            rest.remove_prefix(d);
        }
        while (!descriptors.empty() && IsSpace(descriptors.front())) descriptors.remove_prefix(1);
        while (!descriptors.empty() && IsSpace(descriptors.back())) descriptors.remove_suffix(1);
        // Empty candidates, as between ",,", are skipped.
        if (url.empty()) continue;
        if (descriptors.empty() || descriptors == "1x") return std::string(url);
        if (!first) first = std::string(url);
    }
    // "a.png 2x" with src "s.png" gives "s.png"; without a src it gives "a.png".
    if (src && *src) return std::string(src);
    return first;
}

// Which attributes of which elements name parts.
struct PartAttribute {
    GumboTag tag;
    const char* attribute;
    PartKind kind;
};
// Consulted only for tags the switch does not handle; a <video> yields both its src and its
// poster.
constexpr PartAttribute kPartAttributes[] = {
    {GUMBO_TAG_SCRIPT, "src", PartKind::kScript},  {GUMBO_TAG_VIDEO, "src", PartKind::kMedia},
    {GUMBO_TAG_VIDEO, "poster", PartKind::kImage}, {GUMBO_TAG_AUDIO, "src", PartKind::kMedia},
    {GUMBO_TAG_SOURCE, "src", PartKind::kMedia},   {GUMBO_TAG_EMBED, "src", PartKind::kMedia},
    {GUMBO_TAG_OBJECT, "data", PartKind::kMedia},  {GUMBO_TAG_IFRAME, "src", PartKind::kFrame},
    {GUMBO_TAG_FRAME, "src", PartKind::kFrame},    {GUMBO_TAG_BODY, "background", PartKind::kImage},
};

void ElementParts(const GumboElement& e, PartList& parts) {
    // The style attribute is read on every element, in any namespace, before the namespace check.
    if (const char* style = Attribute(e, "style")) parts.AddCss(style);
    // Elements in the SVG or MathML namespace give nothing beyond their style attribute.
    if (e.tag_namespace != GUMBO_NAMESPACE_HTML) return;
    switch (e.tag) {
        case GUMBO_TAG_LINK: {
            const char* rel = Attribute(e, "rel");
            const char* href = Attribute(e, "href");
            if (!href) return;
            // When rel names both stylesheet and icon, the link counts only as a style sheet.
            if (HasToken(rel, "stylesheet"))
                parts.Add(PartKind::kStyleSheet, href);
            else if (HasToken(rel, "icon") || HasToken(rel, "apple-touch-icon"))
                parts.Add(PartKind::kIcon, href);
            return;
        }
        case GUMBO_TAG_IMG: {
            const char* src = Attribute(e, "src");
            // When srcset is present it decides alone, falling back to src only through
            // PickFromSrcset.
            if (const char* srcset = Attribute(e, "srcset")) {
                if (auto pick = PickFromSrcset(srcset, src)) parts.Add(PartKind::kImage, *pick);
            } else if (src) {
                parts.Add(PartKind::kImage, src);
            }
            return;
        }
        case GUMBO_TAG_INPUT: {
            const char* type = Attribute(e, "type");
            const char* src = Attribute(e, "src");
            if (type && src && EqualsNoCase(type, "image")) parts.Add(PartKind::kImage, src);
            return;
        }
        default:
            break;
    }
    for (const auto& entry : kPartAttributes)
        if (entry.tag == e.tag)
            if (const char* value = Attribute(e, entry.attribute)) parts.Add(entry.kind, value);
}

// The first <base href> in tree order, resolved against the document.
std::optional<std::string> FindBase(const GumboNode* root, const std::string& documentUrl) {
    // Children are pushed last first so the first child is popped first, giving tree order without
    // recursion.
    std::vector<const GumboNode*> pending{root};
    while (!pending.empty()) {
        const GumboNode* node = pending.back();
        pending.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT) continue;
        // A <base> without href is passed over, but the first one with href ends the search; if it
        // does not resolve to http(s) the result is nullopt and documentUrl stays the base.
        if (node->type == GUMBO_NODE_ELEMENT && node->v.element.tag == GUMBO_TAG_BASE &&
            node->v.element.tag_namespace == GUMBO_NAMESPACE_HTML)
            if (const char* href = Attribute(node->v.element, "href"))
                return ResolveHttpUrl(documentUrl, href);
        const GumboVector& children = node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children
                                                                        : node->v.element.children;
        for (unsigned k = children.length; k-- > 0;)
            pending.push_back(static_cast<const GumboNode*>(children.data[k]));
    }
    return std::nullopt;
}

struct GumboDocument {
    GumboOptions options = kGumboDefaultOptions;
    GumboOutput* output = nullptr;
    explicit GumboDocument(std::string_view html) {
        // Without a cap gumbo's error list grows quadratically on bad input.
        options.max_errors = 0;
        output = gumbo_parse_with_options(&options, html.data(), html.size());
    }
    ~GumboDocument() {
        if (output) gumbo_destroy_output(&options, output);
    }
};

}  // namespace

std::vector<Part> FindHtmlParts(std::string_view html, const std::string& documentUrl,
                                std::size_t limit) {
    // `bounded` is declared before `document`, so it is destroyed after the parse that may read
    // from it; when nothing needed closing the original text is parsed without a copy.
    const std::optional<std::string> bounded = BoundNesting(html);
    GumboDocument document(bounded ? std::string_view(*bounded) : html);
    if (!document.output) return {};

    PartList parts(documentUrl, limit);
    // The base is found before the walk, so parts named before the <base> element also resolve
    // against it.
    if (auto base = FindBase(document.output->document, documentUrl))
        parts.SetBase(std::move(*base));

    // Depth first, in document order, without recursion: the tree may be deep.
    std::vector<const GumboNode*> pending{document.output->document};
    while (!pending.empty() && !parts.Full()) {
        const GumboNode* node = pending.back();
        pending.pop_back();
        if (node->type == GUMBO_NODE_DOCUMENT) {
            const GumboVector& children = node->v.document.children;
            for (unsigned k = children.length; k-- > 0;)
                pending.push_back(static_cast<const GumboNode*>(children.data[k]));
            continue;
        }
        // A template's contents are inert until a script uses them.
        if (node->type != GUMBO_NODE_ELEMENT) continue;
        const GumboElement& e = node->v.element;
        ElementParts(e, parts);
        // The style element's own attributes were already handled; its text children go to the CSS
        // scanner and its subtree is not walked further.
        if (e.tag == GUMBO_TAG_STYLE) {
            for (unsigned k = 0; k < e.children.length; ++k) {
                const auto* child = static_cast<const GumboNode*>(e.children.data[k]);
                if (child->type == GUMBO_NODE_TEXT) parts.AddCss(child->v.text.text);
            }
            continue;
        }
        // Reverse order, as in FindBase, so children come off the stack in document order.
        for (unsigned k = e.children.length; k-- > 0;)
            pending.push_back(static_cast<const GumboNode*>(e.children.data[k]));
    }
    return parts.Take();
}

// Addresses in the sheet resolve against the sheet's own URL, and the same limit and deduplication
// apply.
std::vector<Part> FindCssParts(std::string_view css, const std::string& sheetUrl,
                               std::size_t limit) {
    PartList parts(sheetUrl, limit);
    parts.AddCss(css);
    return parts.Take();
}

}  // namespace browser
