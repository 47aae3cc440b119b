// One FTP upload through CFtpConnection::PutFile, timed from opening the
// session to closing the connection (as `curl -T` is timed from start to
// end). Prints "<bytes> <seconds> <MB/s>".
// Usage: ftp_upload_bench HOST PORT USER PASSWORD LOCAL_FILE REMOTE_NAME
#include <kernel/error.h>
#include <wininet/wininet.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

std::wstring Wide(const char* text) {
    std::string narrow(text);
    return std::wstring(narrow.begin(), narrow.end());  // ASCII arguments
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s HOST PORT USER PASSWORD LOCAL_FILE REMOTE_NAME\n", argv[0]);
        return 2;
    }
    const auto bytes = std::filesystem::file_size(argv[5]);
    const auto start = std::chrono::steady_clock::now();
    try {
        CInternetSession session(L"ftp_upload_bench");
        std::unique_ptr<CFtpConnection> connection(session.GetFtpConnection(
            Wide(argv[1]).c_str(), Wide(argv[3]).c_str(), Wide(argv[4]).c_str(),
            static_cast<INTERNET_PORT>(std::atoi(argv[2])), TRUE));
        if (!connection->PutFile(Wide(argv[5]).c_str(), Wide(argv[6]).c_str())) {
            std::fprintf(stderr, "PutFile failed: %u\n", GetLastError());
            return 1;
        }
        connection->Close();
    } catch (const CInternetException& e) {
        std::fprintf(stderr, "connect failed: %u\n", e.m_dwError);
        return 1;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%llu %.3f %.1f\n", static_cast<unsigned long long>(bytes), seconds,
                bytes / seconds / 1e6);
    return 0;
}
