// The control loads the lab's play page: every address the page names is
// asked for exactly once (the redirect's hops included) and nothing else,
// parts carry their document's address as Referer, and the cookie set by the
// style sheet goes back with the part it names. Runs inside the lab
// (`lab/run -- browser_lab_test`).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "browser_host.h"

using namespace browsertest;

namespace {

struct Seen {
    std::map<std::string, int> count;            // address -> times asked
    std::map<std::string, std::string> referer;  // address -> Referer of the first ask
    std::map<std::string, std::string> cookie;   // address -> Cookie of the first ask
};

std::string Header(const nlohmann::json& headers, const std::string& name) {
    for (const auto& h : headers) {
        std::string key = h.at(0).get<std::string>();
        if (key.size() == name.size() &&
            std::equal(key.begin(), key.end(), name.begin(),
                       [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
            return h.at(1).get<std::string>();
    }
    return {};
}

Seen Requests(const std::filesystem::path& logs) {
    Seen seen;
    std::ifstream in(logs / "http.log");
    for (std::string line; std::getline(in, line);) {
        const auto r = nlohmann::json::parse(line, nullptr, false);
        if (r.is_discarded() || !r.contains("method")) continue;
        const std::string server = r.value("server", "");
        if (server != "web" && server != "static") continue;
        std::string url = (server == "static" ? "https://" : "http://") + r.value("host", "") +
                          r.value("path", "");
        if (const std::string q = r.value("query", ""); !q.empty()) url += "?" + q;
        if (seen.count[url]++ == 0) {
            seen.referer[url] = Header(r["headers"], "Referer");
            seen.cookie[url] = Header(r["headers"], "Cookie");
        }
    }
    return seen;
}

TEST(BrowserInTheLab, PlayPageAsksForEveryPartOnceAndNothingElse) {
    const char* logsVar = std::getenv("NETDIAG_LAB_LOGS");
    ASSERT_NE(logsVar, nullptr) << "run inside the lab: lab/run -- browser_lab_test";
    const std::filesystem::path logs = logsVar;
    std::ifstream labFile(logs / "lab.json");
    const auto lab = nlohmann::json::parse(labFile);
    const auto served = lab.at("play_page").at("served");
    const std::string page = served.at(0).get<std::string>();
    const std::string web = "http://" + lab.at("hosts").at("web").get<std::string>();

    WithBrowser([&](const Hosted& b) {
        ASSERT_EQ(Navigate(b.control, std::wstring(page.begin(), page.end())), S_OK);
        const Wait wait = WaitUntilIdle(b, 120s);
        ASSERT_TRUE(wait.idle);
        EXPECT_LT(wait.longestStall, 1s);
        // The frame's window is under the content window.
        EXPECT_NE(GetTopWindow(b.content), nullptr);
    });

    const Seen seen = Requests(logs);
    std::map<std::string, int> expected;
    for (const auto& address : served) expected[address.get<std::string>()] = 1;
    EXPECT_EQ(seen.count, expected);

    const std::string frame = web + "/v/frame.html";
    EXPECT_EQ(seen.referer.at(page), "");
    for (const auto& address : served) {
        const std::string url = address.get<std::string>();
        if (url == page || url.find("/go/cdn/") != std::string::npos ||
            url.find("/img/poster.png") != std::string::npos)
            continue;  // the page itself, and the redirect's later hops
        const std::string& document = url == web + "/static/ad.gif" ? frame : page;
        EXPECT_EQ(seen.referer.at(url), document) << url;
    }
    EXPECT_NE(seen.cookie.at(web + "/stat/pv.gif").find("vs_uid=lab0001"), std::string::npos);
}

}  // namespace
