// Digests one file with CMd5Digest and prints the digest and the throughput.
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "md5_digest.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    // The clock starts before the digest object is built, so opening the file counts in the time.
    const auto start = std::chrono::steady_clock::now();
    CMd5Digest md5(argv[1], true);
    if (!md5.Compute()) {
        std::fprintf(stderr, "cannot digest %s\n", argv[1]);
        return 1;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Decimal megabytes from the size on disk: 250,000,000 bytes digested in 2 s prints 125.0
    // MB/s.
    const double mb = static_cast<double>(std::filesystem::file_size(argv[1])) / 1e6;
    std::printf("%s  %.1f MB/s\n", md5.HexDigest().c_str(), mb / seconds);
    return 0;
}
