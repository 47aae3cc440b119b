// A page load of many requests over libcurl's multi interface against a
// local server (six connections at a time, as a browser opens per host),
// each transfer recorded into the network log; then the archive and the
// waterfall page are written. Prints the load time with and without the
// recording, the time to write both files and their sizes.
// Usage: har_bench [requests] [output folder] [address]
// With an address (the lab's web host), every request goes there with a
// query of its own instead of to the built-in local server.
#include <curl/curl.h>
#include <urlmon/har_writer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "test_http_server.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

struct Transfer {
    CURL* handle = nullptr;
    netlog::CurlRecorder recorder;
    Clock::time_point queued;
};

// Loads `count` addresses with at most six transfers at once; records each
// when `record` is set. Returns the wall time.
double Load(const std::string& base, int count, bool record) {
    CURLM* multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, 6L);
    std::vector<std::unique_ptr<Transfer>> transfers;
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        auto t = std::make_unique<Transfer>();
        t->handle = curl_easy_init();
        const std::string url = base + "?v=" + std::to_string(i);
        curl_easy_setopt(t->handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(t->handle, CURLOPT_WRITEFUNCTION, Discard);
        curl_easy_setopt(t->handle, CURLOPT_PRIVATE, t.get());
        curl_easy_setopt(t->handle, CURLOPT_HTTPHEADER, nullptr);
        curl_easy_setopt(t->handle, CURLOPT_USERAGENT, "Mozilla/5.0 (X11; Linux x86_64) netdiag");
        if (record) t->recorder.Attach(t->handle);
        t->queued = Clock::now();
        curl_multi_add_handle(multi, t->handle);
        transfers.push_back(std::move(t));
    }
    int running = 1;
    while (running) {
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            Transfer* t = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
            if (record)
                netlog::NetworkLog::Get().Add(
                    t->recorder.Finish(msg->easy_handle, msg->data.result));
            curl_multi_remove_handle(multi, msg->easy_handle);
        }
        if (running) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    const double elapsed = Seconds(Clock::now() - start);
    for (auto& t : transfers) curl_easy_cleanup(t->handle);
    curl_multi_cleanup(multi);
    return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    const std::string folder = argc > 2 ? argv[2] : "/tmp";
    const std::string address = argc > 3 ? argv[3] : "";
    curl_global_init(CURL_GLOBAL_DEFAULT);
    testsupport::TestHttpServer server;
    server.SetHandler([](const testsupport::TestHttpRequest& request) {
        auto reply = testsupport::TestHttpReply::Plain(std::string(2048, 'x'));
        reply.headers = {{"Content-Type", "application/javascript"},
                         {"Cache-Control", "max-age=3600"},
                         {"Set-Cookie", "pv=" + request.target + "; Path=/"},
                         {"Server", "lab"}};
        return reply;
    });

    netlog::NetworkLog& log = netlog::NetworkLog::Get();
    double plain = 1e9, recorded = 1e9, write = 1e9;
    std::size_t harBytes = 0, pageBytes = 0;
    for (int round = 0; round < 3; ++round) {
        const std::string base = address.empty() ? server.Url("/asset.js") : address;
        plain = std::min(plain, Load(base, count, false));
        log.Clear();
        log.Enable(true);
        log.BeginPage("http://www.site.test/v/sample.html");
        recorded = std::min(recorded, Load(base, count, true));
        log.Enable(false);

        const auto start = Clock::now();
        const std::string har = folder + "/har_bench.har", page = folder + "/har_bench.html";
        if (!netlog::SaveHarFiles(log, har, page)) {
            std::fprintf(stderr, "cannot write into %s\n", folder.c_str());
            return 1;
        }
        write = std::min(write, Seconds(Clock::now() - start));
        harBytes = netlog::WriteHar(log).size();
        pageBytes = netlog::WriteWaterfallPage(netlog::WriteHar(log)).size();
    }
    std::printf("requests %d to %s, entries %zu\n", count,
                address.empty() ? "a local C++ server" : address.c_str(), log.Entries().size());
    std::printf("load %.3f s, recorded %.3f s (recording costs %.1f %%)\n", plain, recorded,
                (recorded / plain - 1) * 100);
    std::printf("write %.4f s = %.2f %% of the load (goal < 2 %%)\n", write,
                write / recorded * 100);
    std::printf("har %.2f MiB, page %.2f MiB (goal < 4 MiB)\n", harBytes / 1048576.0,
                pageBytes / 1048576.0);
    curl_global_cleanup();
    return 0;
}
