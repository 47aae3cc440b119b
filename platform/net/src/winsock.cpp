/*
 * Implements the Winsock start-up, host look-up and formatting calls over ResolveIPv4. A
 * process-wide atomic count of start-ups gates gethostbyname, while the last error, the returned
 * hostent with its storage and the dotted-quad text are kept per thread. Each gethostbyname call
 * rebuilds the calling thread's ThreadHost, which invalidates the pointers of that thread's
 * previous result.
 */
#include <net/winsock.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "resolver.h"

namespace {

std::atomic<int> g_startups{0};
thread_local int t_lastError = 0;

// The look-up result of one thread: the strings and the pointer arrays that
// its hostent points into.
struct ThreadHost {
    net_internal::ResolvedHost resolved;
    std::vector<char*> aliases;
    std::vector<std::uint32_t> addressValues;
    std::vector<char*> addresses;
    hostent entry{};
};
thread_local ThreadHost t_host;
thread_local char t_dotted[16];

}  // namespace

int WSAStartup(WORD versionRequested, LPWSADATA data) {
    if (!data) return WSAEFAULT;
    const BYTE major = static_cast<BYTE>(versionRequested & 0xff);
    const BYTE minor = static_cast<BYTE>(versionRequested >> 8);
    if (major < 1 || (major == 1 && minor < 1)) return WSAVERNOTSUPPORTED;
    // 2.2 is the highest version there is; lower requests get what they asked.
    data->wHighVersion = MAKEWORD(2, 2);
    // The major version is the low byte: MAKEWORD(1,1) is granted as 1.1, MAKEWORD(2,0) as 2.0,
    // and MAKEWORD(3,0) is capped to 2.2.
    data->wVersion = major > 2 || (major == 2 && minor >= 2) ? MAKEWORD(2, 2) : versionRequested;
    ++g_startups;
    return 0;
}

int WSACleanup() {
    int count = g_startups.load();
    // Decrements only while the count is positive; a failed exchange reloads count and retries, so
    // concurrent clean-ups never take it below zero.
    while (count > 0 && !g_startups.compare_exchange_weak(count, count - 1)) {
    }
    if (count <= 0) {
        t_lastError = WSANOTINITIALISED;
        return SOCKET_ERROR;
    }
    return 0;
}

int WSAGetLastError() { return t_lastError; }

hostent* gethostbyname(const char* name) {
    if (g_startups.load() <= 0) {
        t_lastError = WSANOTINITIALISED;
        return nullptr;
    }
    if (!name) {
        t_lastError = WSAEFAULT;
        return nullptr;
    }
    ThreadHost& host = t_host;
    // Resetting first frees the previous result, so earlier pointers from this thread die here,
    // and a failed look-up leaves nothing behind.
    host = ThreadHost{};
    switch (net_internal::ResolveIPv4(name, host.resolved)) {
        case net_internal::ResolveError::kNone:
            break;
        case net_internal::ResolveError::kNoData:
            t_lastError = WSANO_DATA;
            return nullptr;
        case net_internal::ResolveError::kTryAgain:
            t_lastError = WSATRY_AGAIN;
            return nullptr;
        case net_internal::ResolveError::kNoRecovery:
            t_lastError = WSANO_RECOVERY;
            return nullptr;
        case net_internal::ResolveError::kHostNotFound:
            t_lastError = WSAHOST_NOT_FOUND;
            return nullptr;
    }
    for (std::string& alias : host.resolved.aliases) host.aliases.push_back(alias.data());
    host.aliases.push_back(nullptr);
    // The pointer arrays are built only once their targets stop changing: addressValues and the
    // alias strings are not touched again, so the char pointers into them stay valid until the
    // next call.
    host.addressValues = host.resolved.addresses;
    for (std::uint32_t& value : host.addressValues)
        host.addresses.push_back(reinterpret_cast<char*>(&value));
    host.addresses.push_back(nullptr);
    host.entry.h_name = host.resolved.name.data();
    host.entry.h_aliases = host.aliases.data();
    host.entry.h_addrtype = AF_INET_WINSOCK;
    host.entry.h_length = 4;
    host.entry.h_addr_list = host.addresses.data();
    t_lastError = 0;
    return &host.entry;
}

char* inet_ntoa(in_addr address) {
    unsigned char bytes[4];
    std::memcpy(bytes, &address.s_addr, 4);  // network order: first octet first
    std::snprintf(t_dotted, sizeof t_dotted, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return t_dotted;
}
