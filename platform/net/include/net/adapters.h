// Adapter information: the local network adapters with their IPv4
// addresses, gateways and DHCP servers, and the DNS servers they use.
#pragma once

#include <kernel/types.h>

#include <string>

// Our record is smaller than the platform's: one adapter fits a first
// buffer of 640 bytes, two do not.
constexpr size_t MAX_ADAPTER_NAME_LENGTH = 60;
constexpr size_t MAX_ADAPTER_DESCRIPTION_LENGTH = 128;
constexpr size_t MAX_ADAPTER_ADDRESS_LENGTH = 8;

// Adapter types (Type).
constexpr UINT MIB_IF_TYPE_OTHER = 1;
constexpr UINT MIB_IF_TYPE_ETHERNET = 6;
constexpr UINT MIB_IF_TYPE_PPP = 23;
constexpr UINT MIB_IF_TYPE_LOOPBACK = 24;
constexpr UINT IF_TYPE_IEEE80211 = 71;
constexpr UINT IF_TYPE_TUNNEL = 131;

// Dotted-decimal text, zero-terminated.
struct IP_ADDRESS_STRING {
    char String[16];
};
using IP_MASK_STRING = IP_ADDRESS_STRING;

struct IP_ADDR_STRING {
    IP_ADDR_STRING* Next;
    IP_ADDRESS_STRING IpAddress;
    IP_MASK_STRING IpMask;
};

struct IP_ADAPTER_INFO {
    IP_ADAPTER_INFO* Next;
    char AdapterName[MAX_ADAPTER_NAME_LENGTH + 4];  // the interface name ("eth0")
    char Description[MAX_ADAPTER_DESCRIPTION_LENGTH + 4];
    UINT AddressLength;
    BYTE Address[MAX_ADAPTER_ADDRESS_LENGTH];  // hardware address
    DWORD Index;                               // interface index
    UINT Type;
    UINT DhcpEnabled;
    IP_ADDR_STRING IpAddressList;  // "0.0.0.0" when the adapter has no IPv4 address
    IP_ADDR_STRING GatewayList;    // default gateways through it, else "0.0.0.0"
    IP_ADDR_STRING DhcpServer;     // "" unless a DHCP lease holds the adapter's address
    BOOL HaveWins;                 // never: nothing here resolves through WINS
    IP_ADDR_STRING PrimaryWinsServer;
    IP_ADDR_STRING SecondaryWinsServer;
};
static_assert(sizeof(IP_ADAPTER_INFO) <= 640 && 2 * sizeof(IP_ADAPTER_INFO) > 640);

// Fills `buffer` with a list of records linked by Next, one per adapter that
// is up (loopback left out), by interface index; further addresses and
// gateways are linked behind the first and stored in the same buffer.
// Returns ERROR_SUCCESS; ERROR_BUFFER_OVERFLOW (111) with the size needed
// in *size when the buffer is missing or too small; ERROR_NO_DATA when there
// is no adapter; ERROR_INVALID_PARAMETER for a null size.
// The DHCP server comes from the lease files of the usual DHCP clients
// (dhclient, NetworkManager, systemd-networkd, dhcpcd).
ULONG GetAdaptersInfo(IP_ADAPTER_INFO* buffer, ULONG* size);

// The DNS servers that the system's resolver uses for this adapter: its own
// per-link servers where the resolver keeps such (systemd-resolved,
// systemd-networkd), else the resolver's global ones (resolv.conf; behind
// resolved's local stub, resolved's upstream list). Joined by ",", in the
// resolver's order; "" when none is known.
std::string GetAdapterDnsServers(const IP_ADAPTER_INFO& adapter);
