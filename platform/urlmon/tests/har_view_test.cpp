// The archive and the page in the tools people open them with: the HAR
// validator from npm and a headless Chromium without network.
#include <gtest/gtest.h>
#include <unistd.h>
#include <urlmon/har_writer.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "har_fixture.h"

namespace {

namespace fs = std::filesystem;

std::string RunCommand(const std::string& command, int* status) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        *status = -1;
        return output;
    }
    // Reads the pipe in 4 KiB pieces until fread returns 0, at end of output or on a read error,
    // and appends each piece by its byte count, so output holding NUL bytes arrives whole; status
    // then gets pclose's wait status, or -1 when the pipe could not be opened, with empty output.
    // Callers add "2>&1" or "2>/dev/null" to the command to choose whether error output is
    // returned.
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    *status = ::pclose(pipe);
    return output;
}

void WriteFile(const fs::path& path, const std::string& text) {
    // Binary mode writes the text byte for byte with no newline translation; the temporary stream
    // is flushed and closed at the end of the statement, before any command reads the file.
    std::ofstream(path, std::ios::binary) << text;
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    // Each search starts one byte past the previous match, so matches may overlap: "aa" in "aaa"
    // counts 2.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// Each test gets a scratch directory named by process id and test name, so concurrent runs and the
// two tests here never share files. TearDown removes it with all it holds, including the browser
// profile made inside it.
class HarView : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("har-view-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(HarView, ValidatesAsHar12) {
    // When the validator package is missing from the source tree's tool directory, the test stops
    // with a message instead of reporting a result it could not reach.
    const fs::path modules = fs::path(NETDIAG_SOURCE_DIR) / ".tools/node/node_modules";
    ASSERT_TRUE(fs::exists(modules / "har-validator")) << "run scripts/setup";
    const auto load = harfixture::SmallLoad();
    const std::string har = netlog::WriteHar(load.pages, load.entries);
    WriteFile(dir_ / "good.har", har);
    // The validator must be able to say no, or its yes means nothing.
    auto broken = nlohmann::json::parse(har);
    // Only one required field of the first entry's response is removed, so the broken copy differs
    // from the good archive in nothing else and its rejection can only come from that field.
    broken["log"]["entries"][0]["response"].erase("status");
    WriteFile(dir_ / "broken.har", broken.dump());

    const std::string script =
        std::string(NETDIAG_SOURCE_DIR) + "/platform/urlmon/tests/validate_har.js";
    // NODE_PATH lets the script load packages from the tool directory. timeout ends a hung node
    // after 60 seconds and then exits nonzero, which fails the good case rather than hanging the
    // test.
    const std::string node =
        "NODE_PATH='" + modules.string() + "' timeout 60 node '" + script + "' ";
    int status = 0;
    const std::string good =
        RunCommand(node + "'" + (dir_ / "good.har").string() + "' 2>&1", &status);
    // Error output is merged into the captured text, so a failed expectation prints the
    // validator's own complaints.
    EXPECT_EQ(status, 0) << good;
    const std::string bad =
        RunCommand(node + "'" + (dir_ / "broken.har").string() + "' 2>&1", &status);
    EXPECT_NE(status, 0) << bad;
}

TEST_F(HarView, ChromiumDrawsOneRowPerEntryWithoutNetwork) {
    const auto load = harfixture::SmallLoad();
    const fs::path page = dir_ / "trace.html";
    // The page is built from the HAR text, so what Chromium draws comes only from what the archive
    // holds.
    WriteFile(page, netlog::WriteWaterfallPage(netlog::WriteHar(load.pages, load.entries)));
    // A network namespace of its own: nothing but a dead loopback to reach.
    const std::string command =
        "timeout 90 unshare -n chromium --headless --no-sandbox --disable-gpu "
        "--disable-background-networking --disable-component-update --disable-sync "
        "--no-first-run --user-data-dir='" +
        (dir_ / "profile").string() + "' --dump-dom 'file://" + page.string() + "' 2>/dev/null";
    int status = 0;
    // --dump-dom prints the DOM after the page's scripts have run, so the counts below check the
    // rows the page's script drew. The profile directory inside dir_ keeps the browser's state
    // apart from any other profile and goes away with the directory.
    const std::string dom = RunCommand(command, &status);
    ASSERT_EQ(status, 0) << dom;
    // The prefix without a closing quote matches every row whatever its extra class, so this
    // counts all rows against the fixture's entries; the next three lines each expect exactly one
    // failed, one redirect and one unfinished row.
    EXPECT_EQ(Count(dom, "class=\"row entry"), load.entries.size()) << dom;
    EXPECT_EQ(Count(dom, "class=\"row entry failed\""), 1u);
    EXPECT_EQ(Count(dom, "class=\"row entry redirect\""), 1u);
    EXPECT_EQ(Count(dom, "class=\"row entry unfinished\""), 1u);
    // The page's load events across its four rows, and in its heading.
    EXPECT_EQ(Count(dom, "class=\"mark load\""), 4u);
    EXPECT_EQ(Count(dom, "class=\"mark content\""), 4u);
    // The fixture's second page has onLoad 900 in the archive, which the heading must show.
    EXPECT_NE(dom.find("loaded in 900 ms"), std::string::npos);
    // The fixture holds five entries, two pages and one failed entry, and the heading must report
    // these three counts.
    EXPECT_NE(dom.find("5 requests, 2 pages, 1 failed"), std::string::npos);
    // Phases drawn in their colours, the TLS handshake apart from connect.
    EXPECT_NE(dom.find("<i class=\"connect\""), std::string::npos);
    EXPECT_NE(dom.find("<i class=\"wait\""), std::string::npos);
    EXPECT_NE(dom.find("<i class=\"ssl\""), std::string::npos);
    // The header meant to break out of the archive's script stayed text.
    EXPECT_EQ(dom.find("<script>alert"), std::string::npos);
    // With no entry addressed the detail panel is in the DOM but carries hidden; the second run
    // below expects the same panel without it.
    EXPECT_NE(dom.find("<aside id=\"detail\" hidden=\"\">"), std::string::npos);

    // A request's details, as a click shows them (opened here by address).
    const std::string details = RunCommand(
        "timeout 90 unshare -n chromium --headless --no-sandbox --disable-gpu "
        "--disable-background-networking --disable-component-update --disable-sync "
        "--no-first-run --user-data-dir='" +
            (dir_ / "profile").string() + "' --dump-dom 'file://" + page.string() +
            "#entry=1' 2>/dev/null",
        &status);
    ASSERT_EQ(status, 0);
    // Searching for the tag without hidden proves the "#entry=1" fragment opened the panel;
    // checking only from there on keeps matches in the rows above from counting. Entry 1 is the
    // fixture's redirect hop, so the panel must show its 302, its target and the removed
    // Authorization value; "&amp;" is how the dumped DOM writes the URL's "&" as text.
    const std::size_t panel = details.find("<aside id=\"detail\">");
    ASSERT_NE(panel, std::string::npos) << details;
    const std::string shown = details.substr(panel);
    for (const char* part : {"GET http://www.site.test/play/1?v=1&amp;t=x", "302 Found",
                             "Redirect to</td><td>http://www.site.test/play/2",
                             "Authorization</td><td>(removed)", "Request headers"})
        EXPECT_NE(shown.find(part), std::string::npos) << part;
}

}  // namespace
