/*
 * Cancels transfers in two ways: a session's own flag, or a process-wide epoch counter that any
 * session whose stored epoch differs then reports as cancelled.
 */
#include <wininet/response_info.h>

#include <atomic>

#include "session_settings.h"

namespace wininet {
namespace {
std::atomic<std::uint64_t> g_cancelEpoch{0};
}

std::uint64_t CurrentCancelEpoch() { return g_cancelEpoch.load(); }

bool SessionSettings::Cancelled() const {
    return cancelled.load() || g_cancelEpoch.load() != cancelEpoch;
}

}  // namespace wininet

void InternetCancelAllOperations() { wininet::g_cancelEpoch.fetch_add(1); }
