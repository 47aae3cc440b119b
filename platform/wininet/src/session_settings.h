// What a session hands to each of its connections. Shared, so that a
// connection may outlive the session object it came from.
#pragma once

#include <kernel/types.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace wininet {

struct SessionSettings {
    std::string agent;
    DWORD accessType = 0;
    std::string proxy;        // for INTERNET_OPEN_TYPE_PROXY
    std::string proxyBypass;  // libcurl's comma-separated form
    DWORD connectTimeoutMs = 60000;
    DWORD sendTimeoutMs = 60000;
    DWORD receiveTimeoutMs = 60000;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> closed{false};
    std::uint64_t cancelEpoch = 0;  // CurrentCancelEpoch() when opened

    bool Cancelled() const;
};

// Bumped by InternetCancelAllOperations: a session opened under an older
// epoch counts as cancelled.
std::uint64_t CurrentCancelEpoch();

}  // namespace wininet
