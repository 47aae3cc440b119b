// Finding a page's parts: which tags and attributes count, how addresses are
// resolved, and that hostile documents cost linear time.
#include "page_parts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "css_scan.h"
#include "nesting_guard.h"
#include "url_resolve.h"

using browser::FindCssParts;
using browser::FindHtmlParts;
using browser::Part;
using browser::PartKind;

namespace {

// Page address with a directory, a query and a fragment, so the cases can show what a reference
// keeps or replaces: "?z" keeps the path but swaps the query, and "#frag" keeps the query but the
// result carries no fragment.
const std::string kPage = "http://www.site.test/v/a/page.html?id=7#top";

// Reduces parts to their addresses, so a failing comparison prints a short list of addresses
// before the full comparison with kinds.
std::vector<std::string> Urls(const std::vector<Part>& parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.push_back(p.url);
    return out;
}

TEST(ResolveHttpUrl, ResolvesAgainstTheBaseAndKeepsOnlyHttp) {
    struct Case {
        const char* reference;
        const char* expected;  // null: not fetched
    };
    // Results never carry a fragment. Scheme and host are lowercased while the path keeps its
    // case, and surrounding whitespace is trimmed while an inner space becomes %20. Schemes other
    // than http and https, an empty or blank reference, and an out-of-range port such as 99999
    // give no address.
    const Case cases[] = {
        {"img.png", "http://www.site.test/v/a/img.png"},
        {"../s.css", "http://www.site.test/v/s.css"},
        {"/abs?x=1", "http://www.site.test/abs?x=1"},
        {"//cdn.site.test/p.js", "http://cdn.site.test/p.js"},
        {"?z", "http://www.site.test/v/a/page.html?z"},
        {"#frag", "http://www.site.test/v/a/page.html?id=7"},
        {"https://h.test/x#y", "https://h.test/x"},
        {"HTTP://WWW.Site.TEST/Path", "http://www.site.test/Path"},
        {"  \n spaced.png\t ", "http://www.site.test/v/a/spaced.png"},
        {"a b.png", "http://www.site.test/v/a/a%20b.png"},
        {"javascript:alert(1)", nullptr},
        {"data:image/png;base64,AAAA", nullptr},
        {"file:///etc/passwd", nullptr},
        {"ftp://h.test/x", nullptr},
        {"mailto:x@y.test", nullptr},
        {"", nullptr},
        {"   ", nullptr},
        {"http://h.test:99999/", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        const auto got = browser::ResolveHttpUrl(kPage, c.reference);
        if (c.expected)
            EXPECT_EQ(got.value_or("<none>"), c.expected);
        else
            EXPECT_FALSE(got) << *got;
    }
}

TEST(FindHtmlParts, EveryKindOfPartInDocumentOrderOnce) {
    // Each line probes a rule. Only the first base counts, rel is matched without regard to case,
    // and alternate links are skipped. A fragment does not make an address new. Commented CSS and
    // inline script text are ignored. Template, comment, anchor and non-http addresses yield
    // nothing.
    const std::string html = R"html(<!DOCTYPE html><html><head>
<base href="/root/"><base href="/ignored/">
<link rel="Stylesheet" href="site.css"><link rel="alternate" href="feed.xml">
<link rel="shortcut icon" href="/favicon.ico"><link rel="apple-touch-icon" href="touch.png">
<link rel=stylesheet href="site.css#again">
<style>/* url(commented.png) */ @import "imported.css"; p { background: url('bg.png') }</style>
<script src="player.js"></script><script>var x = "<img src=inscript.png>";</script>
</head><body background="body.png">
<img src="logo.png" alt=""><img src="a.png" srcset="a-2x.png 2x, a-1x.png 1x">
<img srcset="w-small.png 480w, w-big.png 800w"><img src="">
<input type="IMAGE" src="go.png"><input type="text" src="not-an-image.png">
<video src="v.flv" poster="poster.jpg"><source src="v.mp4"></video><audio src="a.mp3"></audio>
<embed src="e.swf"><object data="o.swf"></object>
<iframe src="frame.html"></iframe><frame src="f2.html">
<div style="background-image: url(&quot;div.png&quot;)"></div>
<a href="not-a-part.html">link</a>
<template><img src="in-template.png"></template>
<!-- <img src="in-comment.png"> -->
<img src="data:image/gif;base64,R0lG"><img src="javascript:void(0)"><img src="file:///x">
<img src="LOGO.png"><img src="logo.png">
</body></html>)html";
    const std::string r = "http://www.site.test/root/";
    // Document order. a.png is absent because its srcset gives a-1x.png, and the width-described
    // srcset gives the 480w candidate. The text input, the frame outside a frameset and the second
    // logo.png add nothing. LOGO.png is new because path case is kept. div.png is found once
    // &quot; is decoded.
    const std::vector<Part> expected = {
        {PartKind::kStyleSheet, r + "site.css"},
        {PartKind::kIcon, "http://www.site.test/favicon.ico"},
        {PartKind::kIcon, r + "touch.png"},
        {PartKind::kStyleSheet, r + "imported.css"},
        {PartKind::kImage, r + "bg.png"},
        {PartKind::kScript, r + "player.js"},
        {PartKind::kImage, r + "body.png"},
        {PartKind::kImage, r + "logo.png"},
        {PartKind::kImage, r + "a-1x.png"},
        {PartKind::kImage, r + "w-small.png"},
        {PartKind::kImage, r + "go.png"},
        {PartKind::kMedia, r + "v.flv"},
        {PartKind::kImage, r + "poster.jpg"},
        {PartKind::kMedia, r + "v.mp4"},
        {PartKind::kMedia, r + "a.mp3"},
        {PartKind::kMedia, r + "e.swf"},
        {PartKind::kMedia, r + "o.swf"},
        {PartKind::kFrame, r + "frame.html"},
        {PartKind::kImage, r + "div.png"},
        {PartKind::kImage, r + "LOGO.png"},
    };
    // Addresses first for a readable diff, then the full parts, so a wrong kind is caught as well.
    EXPECT_EQ(Urls(FindHtmlParts(html, kPage)), Urls(expected));
    EXPECT_EQ(FindHtmlParts(html, kPage), expected);
}

TEST(FindHtmlParts, FramesetFramesAndWithoutBaseTheDocumentAddress) {
    const std::string html =
        "<html><frameset><frame src='top.html'><frame src='https://other.test/b.html'>"
        "</frameset></html>";
    // With no base element, relative and absolute frame addresses both resolve against the
    // document address, and frames inside a frameset count.
    EXPECT_EQ(FindHtmlParts(html, kPage),
              (std::vector<Part>{{PartKind::kFrame, "http://www.site.test/v/a/top.html"},
                                 {PartKind::kFrame, "https://other.test/b.html"}}));
}

TEST(FindHtmlParts, StopsAtTheLimit) {
    std::string html = "<body>";
    // 1,500 images against the per-document limit. The parts kept are the first in document order,
    // so the last one kept is i999.png.
    for (int i = 0; i < 1500; ++i) html += "<img src='i" + std::to_string(i) + ".png'>";
    const auto parts = FindHtmlParts(html, kPage);
    ASSERT_EQ(parts.size(), browser::kMaxPartsPerDocument);
    EXPECT_EQ(parts.back().url, "http://www.site.test/v/a/i999.png");
}

TEST(ScanCss, ImportsUrlsQuotesCommentsAndBadTokens) {
    struct Case {
        const char* css;
        // Each address found, paired with true when it came from an @import rather than a url().
        std::vector<std::pair<std::string, bool>> found;
    };
    // Addresses are reported as written, escapes included. A string ends at a newline and scanning
    // resumes after it, but an unterminated string inside url( swallows the rest. myurl( and an
    // unquoted url with a space are not urls, and truncated input yields nothing.
    const Case cases[] = {
        {"@import 'a.css'; @import url(b.css) screen; @IMPORT url( \"c.css\" );",
         {{"a.css", true}, {"b.css", true}, {"c.css", true}}},
        {"p{background:url(x.png)} q{background:URL( 'y.png' )}",
         {{"x.png", false}, {"y.png", false}}},
        {"/* url(no.png) @import 'no.css'; */ a{b:url(yes.png)}", {{"yes.png", false}}},
        {"a{content:\"url(no.png)\"} b{c:url(\"esc\\\"aped.png\")}", {{"esc\\\"aped.png", false}}},
        {"a{b:myurl(no.png); c:url(bad url.png); d:url(ok\\ .png)}", {{"ok\\ .png", false}}},
        {"a{b:'unterminated\n} c{d:url(after.png)}", {{"after.png", false}}},
        {"a{b:url('unterminated\n.png')} c{d:url(swallowed.png)}", {}},
        {"a{b:url(", {}},
        {"@import", {}},
        {"/* never closed url(x.png)", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.css);
        std::vector<std::pair<std::string, bool>> found;
        browser::ScanCss(c.css, [&](std::string_view address, bool import) {
            found.emplace_back(std::string(address), import);
        });
        EXPECT_EQ(found, c.found);
    }
}

TEST(FindCssParts, ResolvesAgainstTheSheetAddress) {
    // The import and the relative url resolve against the sheet's own address, not a page's, and
    // the data: url gives no part.
    const auto parts = FindCssParts("@import 'more.css'; a{b:url(../img/x.png)} c{d:url(data:x)}",
                                    "https://static.site.test/css/site.css");
    EXPECT_EQ(parts,
              (std::vector<Part>{{PartKind::kStyleSheet, "https://static.site.test/css/more.css"},
                                 {PartKind::kImage, "https://static.site.test/img/x.png"}}));
}

TEST(BoundNesting, ClosesOnlyWhatIsTooDeep) {
    // An empty result means nothing was too deep; otherwise the rewritten document comes back.
    // With a limit of 2, the <i> is the third open element and is closed at once, and the '>'
    // inside its quoted attribute does not end the tag.
    EXPECT_FALSE(browser::BoundNesting("<div><div><p>x</p></div></div>", 3));
    EXPECT_EQ(browser::BoundNesting("<div><b><i class='>'>x", 2).value_or(""),
              "<div><b><i class='>'></i>x");
    // Void elements, end tags, comments and raw text do not count.
    EXPECT_FALSE(browser::BoundNesting(
        "<div><img src=x><br><!-- <div><div> --><script><div><div></script></div><b><i></i></b>",
        2));
}

// Hostile documents: each must be searched in about linear time. Budgets are
// generous for a loaded machine and sanitizers (a case takes well under a
// second in a release build); quadratic behaviour takes minutes on these sizes.
TEST(FindHtmlParts, HostileDocumentsFinishInLinearTime) {
    struct Case {
        const char* name;
        std::string html;
        std::size_t parts;
    };
    // Wraps n copies of the unit in html and body and ends with one image. A case passes only if
    // the search gets through the hostile run and still finds that image.
    auto repeat = [](const std::string& unit, int n) {
        std::string s = "<html><body>";
        s.reserve(unit.size() * n + 20);
        for (int i = 0; i < n; ++i) s += unit;
        return s + "<img src='last.png'>";
    };
    std::string images = "<body>";
    for (int i = 0; i < 10000; ++i) images += "<img src='/i/" + std::to_string(i) + ".png'>";
    // Each hostile run is 50,000 or 100,000 units long, or a 1 MiB unclosed quote. In the unclosed
    // quote case only x.png, before the quote, is found. Ten thousand images stop at the limit.
    const Case cases[] = {
        {"unclosed div", repeat("<div>", 100000), 1},
        {"unclosed b", repeat("<b>", 100000), 1},
        {"unclosed i b", repeat("<i><b>", 100000), 1},
        {"unclosed font", repeat("<font size=1>", 100000), 1},
        {"unclosed table", repeat("<table><tr><td>", 50000), 1},
        {"unclosed li", repeat("<ul><li>", 100000), 1},
        {"unclosed select", repeat("<select><option>", 100000), 1},
        {"unclosed svg", repeat("<svg><g>", 100000), 1},
        {"stray end tags", repeat("</div></b>", 100000), 1},
        {"unclosed quote", "<body><img src='x.png'><div class='" + std::string(1 << 20, 'a'), 1},
        {"ten thousand images", images, browser::kMaxPartsPerDocument},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        const auto parts = FindHtmlParts(c.html, kPage);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(parts.size(), c.parts);
        EXPECT_LT(took, std::chrono::seconds(15));
    }
}

}  // namespace
