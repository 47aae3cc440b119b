// GET of a 64 MiB body from a loopback server: CHttpFetch against the curl
// command line (its own measured download speed), both from the same server
// in this process. Prints MB/s and ratios, best of 7 rounds each. The fair
// reference keeps the body as we do (curl -o file); curl -o /dev/null, which
// keeps nothing, is printed beside it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "curl_global.h"
#include "http_fetch.h"
#include "test_http_server.h"

namespace {

constexpr std::size_t kBodyBytes = 64u << 20;

double Ours(const std::string& url) {
    CHttpFetch fetch;
    std::string reply;
    const auto start = std::chrono::steady_clock::now();
    const CURLcode code = fetch.Request(url, reply, nullptr, false);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (code != CURLE_OK || reply.size() != kBodyBytes) return 0;
    return static_cast<double>(reply.size()) / seconds / 1e6;
}

// `output`: where the command line puts the body ("/dev/null" drops it).
double CurlCommand(const std::string& url, const std::string& output) {
    const std::string command = "curl -s -o '" + output + "' -w '%{speed_download}' '" + url + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return 0;
    char text[64] = {};
    const bool read = std::fgets(text, sizeof text, pipe) != nullptr;
    if (::pclose(pipe) != 0 || !read) return 0;
    return std::strtod(text, nullptr) / 1e6;  // bytes per second
}

}  // namespace

int main() {
    CurlGlobal::Get();
    testsupport::TestHttpServer server;
    server.Respond(testsupport::TestHttpReply::Plain(std::string(kBodyBytes, 'v')));
    const std::string url = server.Url("/video.flv");

    const std::string file =
        (std::filesystem::temp_directory_path() / "http_fetch_bench.body").string();
    double ours = 0, toFile = 0, dropped = 0;
    for (int round = 0; round < 7; ++round) {
        ours = std::max(ours, Ours(url));
        toFile = std::max(toFile, CurlCommand(url, file));
        std::filesystem::remove(file);
        dropped = std::max(dropped, CurlCommand(url, "/dev/null"));
    }
    CurlGlobal::Destroy();
    if (ours == 0 || toFile == 0 || dropped == 0) {
        std::printf("http_fetch: a transfer failed (is curl installed?)\n");
        return 1;
    }
    // Both keep the body: ours in memory, the command line in a file.
    std::printf("http_fetch: ours %.0f MB/s, curl -o file %.0f MB/s, ratio %.2f\n", ours, toFile,
                ours / toFile);
    std::printf("            (curl -o /dev/null, keeping nothing: %.0f MB/s, ratio %.2f)\n",
                dropped, ours / dropped);
    return 0;
}
