// Each hop of the built-in http/https protocol as an entry of the network
// log, when a client has turned the log on.
#pragma once

#include <curl/curl.h>

#include <cstdint>

namespace urlmon {

struct Hop;

// Network thread, at the end of a hop, after its facts are gathered, or
// while it is still under way (`unfinished`, `code` CURLE_OK).
// `sentUs`: netlog::MonotonicUs when the request head went out, -1 if never.
void LogHop(CURL* easy, const Hop& hop, CURLcode code, std::int64_t startedMs, std::int64_t sentUs,
            bool unfinished = false);

}  // namespace urlmon
