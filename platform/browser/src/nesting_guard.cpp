/*
 * Scans the markup once, keeping a stack of the names of elements still open. Comments, doctypes
 * and processing instructions are skipped, and raw-text elements are jumped over to their end tag.
 * An end tag pops the stack back to the nearest open element of its name. A start tag that meets a
 * full stack is not pushed; its offset just past '>' and its own end tag are recorded, and after
 * the scan the recorded end tags are spliced into a copy of the input in one pass.
 */
#include "nesting_guard.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace browser {
namespace {

bool IsAlpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

constexpr std::array<std::string_view, 19> kVoid = {
    "area", "base",  "basefont", "bgsound", "br",   "col",   "embed",  "frame", "hr", "image",
    "img",  "input", "keygen",   "link",    "meta", "param", "source", "track", "wbr"};
// Elements whose contents the tokenizer reads as text up to their end tag.
constexpr std::array<std::string_view, 8> kRawText = {"iframe", "noembed",  "noframes", "script",
                                                      "style",  "textarea", "title",    "xmp"};

template <std::size_t N>
bool In(const std::array<std::string_view, N>& set, std::string_view name) {
    return std::find(set.begin(), set.end(), name) != set.end();
}

// Case-insensitive search for "</name" from `from`.
std::size_t FindEndTag(std::string_view html, std::string_view name, std::size_t from) {
    // Each "</" is tried in turn, and the text in `html` is lowered before comparing, so `name`
    // must already be lower case, as BoundNesting makes it.
    for (std::size_t at = html.find("</", from); at != std::string_view::npos;
         at = html.find("</", at + 2)) {
        // Once fewer characters than the name remain after "</", no later "</" can fit it either,
        // so the search ends here.
        if (html.size() - at - 2 < name.size()) return std::string_view::npos;
        bool same = true;
        for (std::size_t k = 0; k < name.size() && same; ++k)
            same = std::tolower(static_cast<unsigned char>(html[at + 2 + k])) == name[k];
        if (same) return at;
    }
    return std::string_view::npos;
}

// From just after the tag name to just after its '>', skipping quoted
// attribute values; npos when the tag never ends.
std::size_t TagEnd(std::string_view html, std::size_t i) {
    // `last` is the most recent non-space character, so a quote opens a value only after '=': in
    // <a title = "x>y"> the inner '>' is skipped, while in <a "x>" the first '>' ends the tag.
    char last = '\0';
    while (i < html.size()) {
        const char c = html[i];
        if (c == '>') return i + 1;
        if ((c == '"' || c == '\'') && last == '=') {
            const auto close = html.find(c, i + 1);
            if (close == std::string_view::npos) return close;
            i = close + 1;
            last = c;
            continue;
        }
        if (!IsSpace(c)) last = c;
        ++i;
    }
    return std::string_view::npos;
}

}  // namespace

std::optional<std::string> BoundNesting(std::string_view html, std::size_t maxOpen) {
    std::vector<std::string> open;
    // Where an end tag goes in, and which.
    std::vector<std::pair<std::size_t, std::string>> inserts;
    std::size_t i = 0;
    while (i < html.size()) {
        i = html.find('<', i);
        if (i == std::string_view::npos) break;
        if (html.compare(i, 4, "<!--") == 0) {
            const auto end = html.find("-->", i + 4);
            i = end == std::string_view::npos ? html.size() : end + 3;
            continue;
        }
        if (i + 1 < html.size() && (html[i + 1] == '!' || html[i + 1] == '?')) {
            const auto end = html.find('>', i + 2);
            i = end == std::string_view::npos ? html.size() : end + 1;
            continue;
        }
        const bool closing = i + 1 < html.size() && html[i + 1] == '/';
        std::size_t j = i + (closing ? 2 : 1);
        // A '<' not followed by a letter, as in "a < b", is text, and the scan resumes after it.
        if (j >= html.size() || !IsAlpha(html[j])) {
            i = j;
            continue;
        }
        const std::size_t nameStart = j;
        while (j < html.size() && !IsSpace(html[j]) && html[j] != '/' && html[j] != '>') ++j;
        std::string name(html.substr(nameStart, j - nameStart));
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::size_t end = TagEnd(html, j);
        // An unended tag stops the scan, but the inserts already recorded are still applied.
        if (end == std::string_view::npos) break;
        i = end;
        if (closing) {
            // For open [div, p, b], "</p>" leaves [div]; an end tag with no open match changes
            // nothing.
            const auto match = std::find(open.rbegin(), open.rend(), name);
            if (match != open.rend()) open.erase(std::next(match).base(), open.end());
            continue;
        }
        if (name == "plaintext") break;  // everything after it is text
        if (In(kRawText, name)) {
            // The raw-text element is never pushed; `i` lands on its end tag, which the next round
            // reads as an end tag, and with no end tag the rest of the input is text.
            const auto close = FindEndTag(html, name, i);
            i = close == std::string_view::npos ? html.size() : close;
            continue;
        }
        if (In(kVoid, name)) continue;
        // With maxOpen 2, "<a><b><c>x" pushes a and b, then records "</c>" at offset 9, just past
        // "<c>", giving "<a><b><c></c>x"; with maxOpen 0 every non-void start tag is closed.
        if (open.size() < maxOpen)
            open.push_back(std::move(name));
        else
            inserts.emplace_back(end, "</" + name + ">");
    }
    // Inserts were recorded in scan order, so their offsets strictly increase and each splits the
    // copy at a later point.
    if (inserts.empty()) return std::nullopt;
    std::string out;
    std::size_t extra = 0;
    for (const auto& insert : inserts) extra += insert.second.size();
    out.reserve(html.size() + extra);
    std::size_t from = 0;
    for (const auto& [at, tag] : inserts) {
        out.append(html.substr(from, at - from));
        out.append(tag);
        from = at;
    }
    out.append(html.substr(from));
    return out;
}

}  // namespace browser
