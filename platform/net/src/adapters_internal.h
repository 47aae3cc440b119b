// The parts of the adapter query that read files, each with the root folder
// under which it looks ("" for the system itself; tests use a folder of
// fixtures).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace net_adapters {

struct DhcpLease {
    std::string address;  // the leased address, "" when the file does not say
    std::string server;
};

// The lease that a DHCP client holds for this interface. A lease whose
// address the interface no longer has is stale and ignored; with several,
// the last one read wins.
std::optional<DhcpLease> FindDhcpLease(const std::string& root, const std::string& interface,
                                       unsigned index, const std::vector<std::string>& addresses);

// Lease file formats, exposed for the tests.
std::vector<std::pair<std::string, DhcpLease>> ParseDhclientLeases(const std::string& text);
DhcpLease ParseKeyValueLease(const std::string& text);
std::optional<DhcpLease> ParseBootpLease(const std::string& bytes);

// Default gateways by interface name, in the routing table's order.
std::map<std::string, std::vector<std::string>> ReadDefaultGateways(const std::string& routeFile);

// See GetAdapterDnsServers.
std::string DnsServersFor(const std::string& root, unsigned index);

}  // namespace net_adapters
