#include "curl_global.h"

#include <curl/curl.h>

#include <mutex>

namespace {
std::mutex g_lock;
CurlGlobal* g_holder = nullptr;
}  // namespace

// The sockets layer needs no start-up here, so the default set is all there
// is to initialise.
CurlGlobal::CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }

CurlGlobal* CurlGlobal::Get() {
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_holder) g_holder = new CurlGlobal();
    return g_holder;
}

void CurlGlobal::Destroy() {
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_holder) return;
    curl_global_cleanup();
    delete g_holder;
    g_holder = nullptr;
}
