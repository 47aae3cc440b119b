// The browser's search for a page's parts, in HTML and in style sheets:
// whatever the page, every part is an http or https address without a
// fragment, named once, and no more than asked for. Built as the nesting
// target, the input is a fragment to repeat instead: the search must stay
// linear however the fragment nests.
#include <page_parts.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_check.h"

using browser::FindCssParts;
using browser::FindHtmlParts;
using browser::Part;

namespace {

void CheckParts(const std::vector<Part>& parts, std::size_t limit) {
    FUZZ_CHECK(parts.size() <= limit);
    std::set<std::string> seen;
    for (const Part& part : parts) {
        const std::string& url = part.url;
        FUZZ_CHECK(url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0);
        FUZZ_CHECK(url.find('#') == std::string::npos);
        FUZZ_CHECK(seen.insert(url).second);
    }
}

double Seconds(std::string_view text, bool css) {
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        if (css)
            FindCssParts(text, "http://www.vidshare.test/static/site.css");
        else
            FindHtmlParts(text, "http://www.vidshare.test/v/sample.html");
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// Eight times the text may take some more than eight times as long, never
// anything near the sixty-four times of quadratic work (the margin is for a
// busy machine). Short times are noise.
void CheckLinear(std::string_view fragment, bool css) {
    std::string small, large;
    const std::size_t copies = 20000 / fragment.size() + 1;
    for (std::size_t i = 0; i < copies; ++i) small += fragment;
    for (int i = 0; i < 8; ++i) large += small;
    const double a = Seconds(small, css), b = Seconds(large, css);
    if (b < 0.05) return;
    if (b > 24 * std::max(a, 0.005)) {
        std::fprintf(stderr, "%zu bytes: %.3f s, %zu bytes: %.3f s\n", small.size(), a,
                     large.size(), b);
        FUZZ_CHECK(!"the search grows faster than the page");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
#ifdef NETDIAG_FUZZ_NESTING
    if (size > 0) {
        const std::string_view fragment = text.substr(0, 64);
        CheckLinear(fragment, false);
        CheckLinear(fragment, true);
    }
    return 0;
#endif
    const std::size_t limit = size ? data[0] % 8 + 1 : 1;
    CheckParts(FindHtmlParts(text, "http://www.vidshare.test/v/sample.html"),
               browser::kMaxPartsPerDocument);
    CheckParts(FindHtmlParts(text, "https://www.vidshare.test/a/b?c=d", limit), limit);
    CheckParts(FindCssParts(text, "http://www.vidshare.test/static/site.css"),
               browser::kMaxPartsPerDocument);
    CheckParts(FindCssParts(text, "https://static.vidshare.test/css/x.css", limit), limit);
    return 0;
}
