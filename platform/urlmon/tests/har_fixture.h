// A small recorded page load for the archive tests: a redirect, a page with
// a cookie round trip and credentials in its address, a failure, a frame and
// the checks' own page.
#pragma once

#include <urlmon/network_log.h>

#include <string>
#include <vector>

namespace harfixture {

inline constexpr const char* kSecrets[] = {"sid=s3cr3t", "Basic dXNlcjpwdw==", "pr0xy", "hunter2",
                                           "theme=dark"};

struct Recorded {
    std::vector<netlog::Page> pages;
    std::vector<netlog::Entry> entries;
};

inline Recorded SmallLoad() {
    Recorded r;
    r.pages.push_back({"page_1", "检测", 1765575000000, -1, -1});
    r.pages.push_back({"page_2", "http://www.site.test/play/1", 1765575001000, 350.5, 900});

    netlog::Entry check;
    check.pageId = "page_1";
    check.startedMs = 1765575000100;
    check.method = "POST";
    check.url = "http://up.site.test/vup/api/check_video.php";
    check.httpVersion = "HTTP/1.1";
    check.requestHeaders = {{"Host", "up.site.test"}, {"Content-Length", "12"}};
    check.requestBodySize = 12;
    check.status = 200;
    check.statusText = "OK";
    check.responseHeaders = {{"Content-Type", "text/plain"}};
    check.bodySize = 2;
    check.mimeType = "text/plain";
    check.serverIp = "10.0.0.2";
    check.serverPort = 80;
    check.connection = "40001";
    check.phases = {-1, 1, 2, -1, 0.5, 7, 1.5};
    r.entries.push_back(check);

    netlog::Entry hop;
    hop.pageId = "page_2";
    hop.startedMs = 1765575001000;
    hop.url = "http://user:hunter2@www.site.test/play/1?v=1&t=x";
    hop.httpVersion = "HTTP/1.1";
    hop.requestHeaders = {{"Host", "www.site.test"},
                          {"Authorization", "Basic dXNlcjpwdw=="},
                          {"Proxy-Authorization", "pr0xy"}};
    hop.requestHeadersSize = 120;
    hop.status = 302;
    hop.statusText = "Found";
    hop.responseHeaders = {{"Location", "http://user:hunter2@www.site.test/play/2"},
                           {"Set-Cookie", "sid=s3cr3t; Path=/"}};
    hop.responseHeadersSize = 90;
    hop.bodySize = 0;
    hop.redirectUrl = "http://user:hunter2@www.site.test/play/2";
    hop.serverIp = "10.0.0.1";
    hop.serverPort = 80;
    hop.connection = "40002";
    hop.phases = {-1, 1, 2, -1, 0.5, 7, 1.5};
    r.entries.push_back(hop);

    netlog::Entry page = hop;
    page.startedMs = 1765575001020;
    page.url = "http://www.site.test/play/2";
    page.requestHeaders = {{"Host", "www.site.test"},
                           {"cookie", "sid=s3cr3t; theme=dark"},
                           {"Referer", "http://user:hunter2@www.site.test/play/1"}};
    page.status = 200;
    page.statusText = "OK";
    // Server bytes that are not UTF-8, and a value that would end a script.
    page.responseHeaders = {{"Content-Type", "text/html"},
                            {"X-Odd", std::string("caf\xE9 \xFF")},
                            {"X-Script", "</script><script>alert(1)</script>"}};
    page.redirectUrl.clear();
    page.bodySize = 5120;
    page.mimeType = "text/html";
    page.reused = true;
    page.phases = {-1, -1, -1, -1, 0.2, 30, 12};
    r.entries.push_back(page);

    netlog::Entry frame;
    frame.pageId = "page_2";
    frame.document = "http://www.site.test/frame.html";
    frame.startedMs = 1765575001100;
    frame.url = "http://gone.site.test/ad.js";
    frame.failed = true;
    frame.failure = {6, static_cast<long>(0x800C0005), 12007, "Couldn't resolve host name"};
    frame.phases = {-1, 4, -1, -1, 0, 0, 0};
    r.entries.push_back(frame);

    netlog::Entry tls;
    tls.pageId = "page_2";
    tls.startedMs = 1765575001200;
    tls.url = "https://cdn.site.test/v.flv";
    tls.httpVersion = "HTTP/2";
    tls.status = 200;
    tls.bodySize = 1 << 20;
    tls.mimeType = "video/x-flv";
    tls.serverIp = "10.0.0.3";
    tls.serverPort = 443;
    tls.connection = "40003";
    tls.phases = {2, 1, 9, 6, 0.1, 20, 400};
    tls.unfinished = true;  // the video still loaded when the trace ended
    r.entries.push_back(tls);
    return r;
}

}  // namespace harfixture
