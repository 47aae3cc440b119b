// The C library's resolver, behind types of our own, so that the Winsock
// declarations never meet the system's <netdb.h>.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace net_internal {

struct ResolvedHost {
    std::string name;
    std::vector<std::string> aliases;
    std::vector<std::uint32_t> addresses;  // IPv4, network byte order
};

enum class ResolveError { kNone, kHostNotFound, kNoData, kTryAgain, kNoRecovery };

// IPv4 look-up through gethostbyname_r (reentrant: many threads may resolve
// at once).
ResolveError ResolveIPv4(const char* name, ResolvedHost& host);

}  // namespace net_internal
