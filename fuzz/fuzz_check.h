// What a fuzz target does when an invariant breaks: say which and abort, so
// that libFuzzer keeps the input as a crash.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

// A fresh folder for a target's files, on a memory file system where there
// is one (the registry syncs every change it writes); removed when the
// target ends normally.
inline std::string FuzzScratchDirectory(const char* name) {
    static std::vector<std::string> folders;
    std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "/tmp/";
    dir += std::string("netdiag-fuzz-") + name + "-XXXXXX";
    FUZZ_CHECK(mkdtemp(dir.data()) != nullptr);
    if (folders.empty()) {
        std::atexit([] {
            std::error_code ignored;
            for (const auto& folder : folders) std::filesystem::remove_all(folder, ignored);
        });
    }
    folders.push_back(dir);
    return dir;
}
