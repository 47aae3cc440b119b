/*
 * Resolves a host name to IPv4 addresses through the C library's reentrant gethostbyname_r,
 * copying name, aliases and addresses into the caller's ResolvedHost and turning the resolver's
 * error codes into ResolveError.
 */
#include "resolver.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace net_internal {

ResolveError ResolveIPv4(const char* name, ResolvedHost& host) {
    std::vector<char> work(8192);
    hostent entry{};
    hostent* result = nullptr;
    int herr = 0;
    for (;;) {
        const int rc = ::gethostbyname_r(name, &entry, work.data(), work.size(), &result, &herr);
        // The work buffer starts at 8 KiB and doubles on each ERANGE up to 1 MiB; if that is still
        // too small, result stays null and the error comes from herr.
        if (rc == ERANGE && work.size() < (1u << 20)) {
            work.resize(work.size() * 2);
            continue;
        }
        break;
    }
    if (!result) {
        switch (herr) {
            case TRY_AGAIN:
                return ResolveError::kTryAgain;
            case NO_RECOVERY:
                return ResolveError::kNoRecovery;
            case NO_DATA:
                return ResolveError::kNoData;
            default:
                return ResolveError::kHostNotFound;
        }
    }
    // A result that is not 4-byte IPv4 counts as having no data.
    if (result->h_addrtype != AF_INET || result->h_length != 4) return ResolveError::kNoData;
    host.name = result->h_name ? result->h_name : "";
    for (char** alias = result->h_aliases; alias && *alias; ++alias)
        host.aliases.emplace_back(*alias);
    for (char** address = result->h_addr_list; address && *address; ++address) {
        std::uint32_t value;
        std::memcpy(&value, *address, 4);
        host.addresses.push_back(value);
    }
    return ResolveError::kNone;
}

}  // namespace net_internal
