// GetAdaptersInfo over getifaddrs, the routing table and the DHCP leases.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <kernel/error.h>
#include <linux/if_packet.h>
#include <net/adapters.h>
#include <net/if.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "adapters_internal.h"

namespace net_adapters {
namespace {

// Everything gathered about one adapter before it is written out: addresses pairs each address
// with its mask as text, gateways holds no duplicates, and lease is set only when a lease for one
// of the adapter's current addresses was found.
struct AdapterFacts {
    std::string name;
    unsigned index = 0;
    std::string description;
    std::vector<unsigned char> hardware;
    UINT type = MIB_IF_TYPE_OTHER;
    std::vector<std::pair<std::string, std::string>> addresses;  // address, mask
    std::vector<std::string> gateways;
    std::optional<DhcpLease> lease;
};

// A null pointer or any family other than IPv4 gives "", because the buffer starts zeroed and
// inet_ntop is then never called.
std::string Ipv4Of(const sockaddr* address) {
    char text[INET_ADDRSTRLEN] = {};
    if (address && address->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
                  sizeof text);
    }
    return text;
}

// What the adapter is: its driver, else its device type, else its name.
std::string DescriptionOf(const std::string& name) {
    const std::string sys = "/sys/class/net/" + name;
    char target[512] = {};
    // readlink does not terminate its result; the buffer is zeroed and one byte is held back, so
    // it stays terminated. The last path part of the link, the driver's name, is returned.
    const ssize_t n = readlink((sys + "/device/driver").c_str(), target, sizeof target - 1);
    if (n > 0) {
        const char* slash = std::strrchr(target, '/');
        return slash ? slash + 1 : target;
    }
    std::ifstream uevent(sys + "/uevent");
    for (std::string line; std::getline(uevent, line);) {
        // The 8 characters of "DEVTYPE=" are cut off, so "DEVTYPE=bridge" gives "bridge"; with
        // neither driver nor device type the name itself comes back.
        if (line.rfind("DEVTYPE=", 0) == 0) return line.substr(8);
    }
    return name;
}

// From the link layer's hardware type; /sys only tells wireless from wired
// (and describes the interfaces of the namespace it was mounted in).
UINT TypeOf(const std::string& name, unsigned hardwareType) {
    const std::string sys = "/sys/class/net/" + name;
    switch (hardwareType) {
        case 1:  // ARPHRD_ETHER
            // Wired and wireless adapters share the Ethernet hardware type; only the wireless
            // folder under /sys tells them apart.
            return access((sys + "/wireless").c_str(), F_OK) == 0 ? IF_TYPE_IEEE80211
                                                                  : MIB_IF_TYPE_ETHERNET;
        case 512:  // ARPHRD_PPP
            return MIB_IF_TYPE_PPP;
        case 772:  // ARPHRD_LOOPBACK
            return MIB_IF_TYPE_LOOPBACK;
        case 768:    // ARPHRD_TUNNEL
        case 769:    // ARPHRD_TUNNEL6
        case 776:    // ARPHRD_SIT
        case 778:    // ARPHRD_IPGRE
        case 65534:  // ARPHRD_NONE (tun)
            return IF_TYPE_TUNNEL;
        default:
            return MIB_IF_TYPE_OTHER;
    }
}

// Builds the list in passes: link-layer entries make one record per interface that is up and not
// loopback, IPv4 entries then attach addresses by name, the list is sorted by index, and
// description, gateways and lease are filled last. A failing getifaddrs, or no interface that
// qualifies, gives an empty list.
std::vector<AdapterFacts> CollectAdapters() {
    std::vector<AdapterFacts> adapters;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return adapters;
    // Interfaces first (their link-layer entries), then their addresses.
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_PACKET) continue;
        if ((i->ifa_flags & IFF_LOOPBACK) || !(i->ifa_flags & IFF_UP)) continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(i->ifa_addr);
        AdapterFacts facts;
        facts.name = i->ifa_name;
        facts.index = static_cast<unsigned>(link->sll_ifindex);
        facts.type = TypeOf(facts.name, link->sll_hatype);
        // Hardware addresses longer than the record's 8 bytes keep only their first 8.
        const size_t length = std::min<size_t>(link->sll_halen, MAX_ADAPTER_ADDRESS_LENGTH);
        facts.hardware.assign(link->sll_addr, link->sll_addr + length);
        adapters.push_back(std::move(facts));
    }
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        std::string name = i->ifa_name;
        name = name.substr(0, name.find(':'));  // "eth0:1" labels an address of eth0
        // IPv4 addresses of interfaces that got no record (loopback, down) find no match and are
        // dropped.
        for (auto& facts : adapters) {
            if (facts.name == name) {
                facts.addresses.emplace_back(Ipv4Of(i->ifa_addr), Ipv4Of(i->ifa_netmask));
            }
        }
    }
    // All ifa_ pointers die here, so everything needed was first copied into strings.
    freeifaddrs(list);
    std::sort(adapters.begin(), adapters.end(),
              [](const AdapterFacts& a, const AdapterFacts& b) { return a.index < b.index; });

    // The route table is read once and shared by all adapters.
    const auto gateways = ReadDefaultGateways("/proc/net/route");
    for (auto& facts : adapters) {
        facts.description = DescriptionOf(facts.name);
        if (auto it = gateways.find(facts.name); it != gateways.end()) facts.gateways = it->second;
        std::vector<std::string> own;
        // Only the addresses go to the lease search, which takes a lease whose address is not
        // among them as stale; "" as root means the live system.
        for (const auto& [address, mask] : facts.addresses) own.push_back(address);
        facts.lease = FindDhcpLease("", facts.name, facts.index, own);
    }
    return adapters;
}

// Copies at most N-1 characters and always terminates: for AdapterName (64 bytes) a 70-character
// name keeps its first 63.
template <size_t N>
void CopyText(char (&target)[N], const std::string& text) {
    const size_t count = std::min(text.size(), N - 1);
    std::memcpy(target, text.data(), count);
    target[count] = '\0';
}

void SetAddress(IP_ADDR_STRING* entry, const std::string& address, const std::string& mask) {
    CopyText(entry->IpAddress.String, address);
    CopyText(entry->IpMask.String, mask);
}

// Counts the entries beyond the first of each list, which the record's embedded list head cannot
// hold: 3 addresses and 2 gateways need 2 + 1 = 3.
size_t ExtraEntries(const AdapterFacts& facts) {
    return (facts.addresses.size() > 1 ? facts.addresses.size() - 1 : 0) +
           (facts.gateways.size() > 1 ? facts.gateways.size() - 1 : 0);
}

}  // namespace

// Keeps only rows flagged both up and through a gateway whose destination and mask are both 0,
// which are default routes. A missing file gives an empty map; rows with fewer than eight fields
// are skipped.
std::map<std::string, std::vector<std::string>> ReadDefaultGateways(const std::string& routeFile) {
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ...; addresses
    // in hexadecimal, as the 32-bit value in network order reads in memory.
    std::map<std::string, std::vector<std::string>> gateways;
    std::ifstream in(routeFile);
    std::string line;
    std::getline(in, line);  // heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags, refcnt, use, metric, mask;
        if (!(fields >> iface >> destination >> gateway >> flags >> refcnt >> use >> metric >>
              mask)) {
            continue;
        }
        // Flags are hexadecimal too: "0003" is up plus gateway and passes, while "0001" is a
        // direct route and is skipped.
        const unsigned long flagBits = std::strtoul(flags.c_str(), nullptr, 16);
        const bool upWithGateway = (flagBits & 0x1) && (flagBits & 0x2);  // RTF_UP, RTF_GATEWAY
        if (!upWithGateway || std::strtoul(destination.c_str(), nullptr, 16) != 0 ||
            std::strtoul(mask.c_str(), nullptr, 16) != 0) {
            continue;
        }
        in_addr address{};
        address.s_addr = static_cast<in_addr_t>(std::strtoul(gateway.c_str(), nullptr, 16));
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &address, text, sizeof text);
        auto& list = gateways[iface];
        // A gateway listed twice for one interface, say with two metrics, is kept once, at its
        // first position.
        if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(text);
    }
    return gateways;
}

}  // namespace net_adapters

// Collects first, then sizes: the records form one array followed by the overflow entries, so a
// caller told ERROR_BUFFER_OVERFLOW retries with the size it got back. With two adapters, one
// holding 3 addresses and 2 gateways, needed is 2 * sizeof(IP_ADAPTER_INFO) + 3 *
// sizeof(IP_ADDR_STRING).
ULONG GetAdaptersInfo(IP_ADAPTER_INFO* buffer, ULONG* size) {
    if (!size) return ERROR_INVALID_PARAMETER;
    const auto adapters = net_adapters::CollectAdapters();
    // Checked before the size, so on ERROR_NO_DATA *size is left untouched.
    if (adapters.empty()) return ERROR_NO_DATA;

    size_t needed = adapters.size() * sizeof(IP_ADAPTER_INFO);
    for (const auto& facts : adapters) needed += ExtraEntries(facts) * sizeof(IP_ADDR_STRING);
    // A null buffer reports the size needed whatever *size holds.
    if (!buffer || *size < needed) {
        *size = static_cast<ULONG>(needed);
        return ERROR_BUFFER_OVERFLOW;
    }
    // Zeroing the whole span leaves every Next null, DhcpEnabled false, DhcpServer "" and the WINS
    // entries empty unless set below.
    std::memset(buffer, 0, needed);
    // Records first, then the further addresses and gateways they link to.
    auto* extra = reinterpret_cast<IP_ADDR_STRING*>(buffer + adapters.size());
    // Overflow entries are handed out in order from just past the last record; their count equals
    // the ExtraEntries sum, so extra ends exactly at needed.
    for (size_t i = 0; i < adapters.size(); ++i) {
        const auto& facts = adapters[i];
        IP_ADAPTER_INFO& record = buffer[i];
        record.Next = i + 1 < adapters.size() ? &buffer[i + 1] : nullptr;
        net_adapters::CopyText(record.AdapterName, facts.name);
        net_adapters::CopyText(record.Description, facts.description);
        record.AddressLength = static_cast<UINT>(facts.hardware.size());
        std::copy(facts.hardware.begin(), facts.hardware.end(), record.Address);
        record.Index = facts.index;
        record.Type = facts.type;

        if (facts.addresses.empty())
            net_adapters::SetAddress(&record.IpAddressList, "0.0.0.0", "0.0.0.0");
        IP_ADDR_STRING* last = nullptr;
        for (const auto& [address, mask] : facts.addresses) {
            // The first address goes into the embedded list head; each further one takes the next
            // overflow slot and is linked from the one before.
            IP_ADDR_STRING* entry = last ? extra++ : &record.IpAddressList;
            if (last) last->Next = entry;
            net_adapters::SetAddress(entry, address, mask);
            last = entry;
        }
        if (facts.gateways.empty()) net_adapters::SetAddress(&record.GatewayList, "0.0.0.0", "");
        last = nullptr;
        for (const auto& gateway : facts.gateways) {
            IP_ADDR_STRING* entry = last ? extra++ : &record.GatewayList;
            if (last) last->Next = entry;
            net_adapters::SetAddress(entry, gateway, "255.255.255.255");
            last = entry;
        }
        // DhcpEnabled is TRUE only when a current lease was found; nothing else sets it.
        if (facts.lease) {
            record.DhcpEnabled = TRUE;
            net_adapters::SetAddress(&record.DhcpServer, facts.lease->server, "255.255.255.255");
        }
        record.HaveWins = FALSE;
    }
    *size = static_cast<ULONG>(needed);
    // *size is set on success too, to the bytes actually used.
    return ERROR_SUCCESS;
}
