#include "options.h"

#include <urlmon/options.h>

#include <cstdlib>
#include <mutex>

namespace urlmon {
namespace {

std::mutex g_mutex;
std::string g_userAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36";
std::string g_acceptLanguage = "zh-CN";

}  // namespace

void SetUserAgent(const std::string& userAgent) {
    std::lock_guard lock(g_mutex);
    g_userAgent = userAgent;
}

void SetAcceptLanguage(const std::string& acceptLanguage) {
    std::lock_guard lock(g_mutex);
    g_acceptLanguage = acceptLanguage;
}

std::string UserAgent() {
    std::lock_guard lock(g_mutex);
    return g_userAgent;
}

std::string AcceptLanguage() {
    std::lock_guard lock(g_mutex);
    return g_acceptLanguage;
}

long StallSeconds() {
    if (const char* text = std::getenv("NETDIAG_URLMON_STALL_SECONDS")) {
        char* end = nullptr;
        long seconds = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && seconds > 0) return seconds;
    }
    return 60;
}

}  // namespace urlmon
