/*
 * Checks the archive text that netlog::WriteHar builds from the fixture's pages and entries,
 * parsed back with nlohmann::json: its HAR 1.2 shape and values, the removal of secrets and
 * cookies, the order of entries by start time, the stripping of credentials from URLs, the 16 KiB
 * cap on one message's headers, and how WriteWaterfallPage embeds the archive in a page. Each test
 * starts from its own harfixture::SmallLoad, so changes one test makes to the load never reach
 * another.
 */
#include <gtest/gtest.h>
#include <urlmon/har_writer.h>

#include <nlohmann/json.hpp>
#include <string>

#include "har_fixture.h"

namespace {

using nlohmann::json;

// Passes an explicit creator name and version, which ArchiveShape reads back; the other tests call
// WriteHar without one.
json Har() {
    const auto load = harfixture::SmallLoad();
    return json::parse(netlog::WriteHar(load.pages, load.entries, {"netdiag", "2.1"}));
}

TEST(HarWriter, ArchiveShape) {
    const json har = Har();
    const json& log = har.at("log");
    EXPECT_EQ(log.at("version"), "1.2");
    EXPECT_EQ(log.at("creator"), (json{{"name", "netdiag"}, {"version", "2.1"}}));
    ASSERT_EQ(log.at("pages").size(), 2u);
    EXPECT_EQ(log["pages"][1].at("startedDateTime"), "2025-12-12T21:30:01.000Z");
    EXPECT_EQ(log["pages"][1]["pageTimings"], (json{{"onContentLoad", 350.5}, {"onLoad", 900}}));
    // The first page never saw its load event, and the archive writes -1, the HAR value for a time
    // that is not known.
    EXPECT_EQ(log["pages"][0]["pageTimings"]["onLoad"], -1);
    EXPECT_EQ(log["pages"][0].at("title"), "检测");

    const json& entries = log.at("entries");
    ASSERT_EQ(entries.size(), 5u);
    const json& check = entries[0];
    EXPECT_EQ(check.at("pageref"), "page_1");
    EXPECT_EQ(check.at("startedDateTime"), "2025-12-12T21:30:00.100Z");
    EXPECT_DOUBLE_EQ(check.at("time").get<double>(), 12);  // phases without ssl
    // Cache is always present as an empty object, and connection is written as a string.
    EXPECT_EQ(check.at("cache"), json::object());
    EXPECT_EQ(check.at("serverIPAddress"), "10.0.0.2");
    EXPECT_EQ(check.at("connection"), "40001");
    EXPECT_EQ(check["request"].at("method"), "POST");
    EXPECT_EQ(check["request"].at("bodySize"), 12);
    EXPECT_EQ(check["request"].at("headersSize"), -1);
    // Response bodySize must come out as an integer type, not a floating-point number.
    EXPECT_TRUE(check["response"].at("bodySize").is_number_integer());
    EXPECT_EQ(check["response"]["content"], (json{{"size", 2}, {"mimeType", "text/plain"}}));

    const json& hop = entries[1];
    EXPECT_EQ(hop["response"].at("status"), 302);
    EXPECT_EQ(hop["response"].at("redirectURL"), "http://www.site.test/play/2");
    EXPECT_EQ(hop["request"].at("queryString"),
              (json{{{"name", "v"}, {"value", "1"}}, {{"name", "t"}, {"value", "x"}}}));

    const json& reused = entries[2];
    // On a reused connection every set-up phase and blocked is -1, and only send, wait and receive
    // carry times.
    EXPECT_EQ(reused["timings"], (json{{"blocked", -1},
                                       {"dns", -1},
                                       {"connect", -1},
                                       {"send", 0.2},
                                       {"wait", 30},
                                       {"receive", 12},
                                       {"ssl", -1}}));

    const json& failed = entries[3];
    // A failed entry has status 0, bodySize -1 and content size 0, and its _error joins the text,
    // the result code and the WinInet code into one message.
    EXPECT_EQ(failed["response"].at("status"), 0);
    EXPECT_EQ(failed["response"].at("bodySize"), -1);
    EXPECT_EQ(failed["response"]["content"].at("size"), 0);
    EXPECT_EQ(failed["response"].at("_error"),
              "Couldn't resolve host name (result 0x800C0005, WinInet 12007)");
    EXPECT_EQ(failed.at("_document"), "http://www.site.test/frame.html");
    // With no server reached, serverIPAddress is left out instead of being written empty.
    EXPECT_FALSE(failed.contains("serverIPAddress"));

    // An unfinished entry carries _unfinished and keeps the status it had reached, with no _error;
    // on finished entries the key is absent, not false.
    EXPECT_EQ(entries[4].at("_unfinished"), true);
    EXPECT_EQ(entries[4]["response"].at("status"), 200);  // as far as it came
    EXPECT_FALSE(entries[4]["response"].contains("_error"));
    EXPECT_FALSE(check.contains("_unfinished"));
    EXPECT_EQ(entries[4]["timings"]["ssl"], 6);
    EXPECT_EQ(entries[4]["timings"]["connect"], 9);
    EXPECT_DOUBLE_EQ(entries[4]["time"].get<double>(), 432.1);
}

TEST(HarWriter, NoSecretSurvivesInArchiveOrPage) {
    const auto load = harfixture::SmallLoad();
    const std::string har = netlog::WriteHar(load.pages, load.entries);
    const std::string page = netlog::WriteWaterfallPage(har);
    // Searching the raw text of both outputs covers every place a secret could sit, whether
    // header, URL or cookie.
    for (const char* secret : harfixture::kSecrets) {
        EXPECT_EQ(har.find(secret), std::string::npos) << secret;
        EXPECT_EQ(page.find(secret), std::string::npos) << secret;
    }
    const json entries = json::parse(har)["log"]["entries"];
    for (const json& entry : entries) {
        EXPECT_EQ(entry["request"]["cookies"], json::array());
        EXPECT_EQ(entry["response"]["cookies"], json::array());
    }
    // The Authorization header keeps its name and second place; only its value is replaced.
    EXPECT_EQ(entries[1]["request"]["headers"][1],
              (json{{"name", "Authorization"}, {"value", "(removed)"}}));
    EXPECT_EQ(entries[1]["request"]["url"], "http://www.site.test/play/1?v=1&t=x");
}

TEST(HarWriter, EntriesInTheOrderTheyBegan) {
    auto load = harfixture::SmallLoad();
    // Swapping entries 1 and 4 puts them out of start order, as in a log written as each transfer
    // ended; the writer must sort them back by startedMs.
    std::swap(load.entries[1], load.entries[4]);            // logged as they ended
    // Giving entry 2 the start of entry 3 makes a tie, and the expected list keeps play/2 before
    // gone.site.test, the order they have in the log, so the sort must be stable.
    load.entries[2].startedMs = load.entries[3].startedMs;  // a tie keeps the log's order
    const json entries = json::parse(netlog::WriteHar(load.pages, load.entries))["log"]["entries"];
    std::vector<std::string> urls;
    for (const json& entry : entries) urls.push_back(entry["request"]["url"]);
    EXPECT_EQ(urls, (std::vector<std::string>{
                        "http://up.site.test/vup/api/check_video.php",
                        "http://www.site.test/play/1?v=1&t=x", "http://www.site.test/play/2",
                        "http://gone.site.test/ad.js", "https://cdn.site.test/v.flv"}));
}

TEST(HarWriter, StripCredentials) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://u:p@h.test/a@b", "http://h.test/a@b"},
        {"https://u@h.test:8443", "https://h.test:8443"},
        {"http://a:b@c@h.test/?x=@", "http://h.test/?x=@"},
        {"http://h.test/path?mail=a@b", "http://h.test/path?mail=a@b"},
        {"about:blank", "about:blank"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(netlog::StripCredentials(in), out) << in;
}

TEST(HarWriter, HeadersOfOneMessageStopAt16KiB) {
    auto load = harfixture::SmallLoad();
    auto& headers = load.entries[0].responseHeaders;
    headers.clear();
    for (int i = 0; i < 40; ++i)
        headers.push_back({"X-Big-" + std::to_string(i), std::string(1000, 'a')});
    // Each line is name, ": ", 1000 bytes and CRLF: 1,011 bytes for X-Big-0 to 9 and 1,012 after,
    // so 16 lines take 16,182 bytes and a 17th would reach 17,194, past 16,384.
    const json entry = json::parse(netlog::WriteHar(load.pages, load.entries))["log"]["entries"][0];
    const json& kept = entry["response"]["headers"];
    ASSERT_EQ(kept.size(), 16u);  // 16 lines of 1,012 bytes fit, the 17th would not
    EXPECT_EQ(kept[15]["name"], "X-Big-15");
    EXPECT_EQ(entry["response"]["_headersTruncated"], true);
    // The request's headers stayed under the cap, so the request carries no _headersTruncated key
    // at all.
    EXPECT_FALSE(entry["request"].contains("_headersTruncated"));
}

TEST(HarWriter, PageCarriesTheArchiveIntact) {
    const auto load = harfixture::SmallLoad();
    const std::string har = netlog::WriteHar(load.pages, load.entries);
    const std::string page = netlog::WriteWaterfallPage(har);
    // A header value cannot end the script that holds the archive.
    EXPECT_EQ(page.find("</script><script>alert"), std::string::npos);
    // The archive sits in a JSON script element. The text up to the first "</script>" after it
    // must parse and equal the archive, which only holds if no value inside the JSON ended the
    // element early.
    const std::string open = "<script type=\"application/json\" id=\"har\">";
    const std::size_t start = page.find(open);
    ASSERT_NE(start, std::string::npos);
    const std::size_t end = page.find("</script>", start);
    const json embedded = json::parse(page.substr(start + open.size(), end - start - open.size()));
    EXPECT_EQ(embedded, json::parse(har));
    EXPECT_EQ(embedded["log"]["entries"][2]["response"]["headers"][1]["value"],
              "caf\xEF\xBF\xBD \xEF\xBF\xBD");
    // Nothing is fetched when the page is viewed.
    for (const char* outside : {"src=\"http", "href=\"http", "@import", "url("})
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
}

}  // namespace
