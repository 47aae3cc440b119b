// DHCP leases as the usual clients leave them on disk.
#include <arpa/inet.h>
#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "adapters_internal.h"

namespace net_adapters {
namespace {

// Reads the whole file in binary mode, so the raw DHCP reply in dhcpcd files keeps its bytes;
// nullopt when it cannot be opened, so an absent file differs from an empty one.
std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Names starting with '.' are left out, "." and ".." among them, and a missing folder gives none.
// The sort fixes the order in which files are read, and with it which lease is read last and wins.
std::vector<std::string> ListFolder(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.') names.push_back(entry->d_name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// A value quoted at both ends loses the quotes; one quoted only at the start keeps its quote.
std::string Unquote(std::string text) {
    text = Trim(text);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        text = text.substr(1, text.size() - 2);
    }
    return text;
}

std::string Ipv4(const unsigned char* bytes) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, bytes, text, sizeof text);
    return text;
}

}  // namespace

// Walks lease blocks: a line starting with "lease" and holding '{' opens one and clears the
// previous state, and a line starting with '}' emits it even without interface or address. A block
// still open when the text ends is dropped; lines outside blocks are ignored.
std::vector<std::pair<std::string, DhcpLease>> ParseDhclientLeases(const std::string& text) {
    // lease {
    //   interface "eth0";
    //   fixed-address 192.0.2.10;
    //   option dhcp-server-identifier 192.0.2.1;
    //   ...
    // }
    std::vector<std::pair<std::string, DhcpLease>> leases;
    std::istringstream in(text);
    bool inLease = false;
    std::string interface;
    DhcpLease lease;
    for (std::string line; std::getline(in, line);) {
        line = Trim(line);
        if (!inLease) {
            if (line.rfind("lease", 0) == 0 && line.find('{') != std::string::npos) {
                inLease = true;
                interface.clear();
                lease = {};
            }
            continue;
        }
        if (line.rfind("}", 0) == 0) {
            leases.emplace_back(interface, lease);
            inLease = false;
            continue;
        }
        if (!line.empty() && line.back() == ';') line.pop_back();
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "option") words >> key;
        std::string value;
        std::getline(words, value);
        value = Unquote(value);
        if (key == "interface") {
            interface = value;
        } else if (key == "fixed-address") {
            lease.address = value;
        } else if (key == "dhcp-server-identifier") {
            lease.server = value;
        }
    }
    return leases;
}

// Lines without '=' or starting with '#' are skipped; a repeated key keeps its last value, and
// missing keys stay "".
DhcpLease ParseKeyValueLease(const std::string& text) {
    // ADDRESS=192.0.2.10
    // SERVER_ADDRESS=192.0.2.1
    DhcpLease lease;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto equals = line.find('=');
        if (equals == std::string::npos || line[0] == '#') continue;
        const std::string key = Trim(line.substr(0, equals));
        const std::string value = Unquote(line.substr(equals + 1));
        if (key == "ADDRESS") {
            lease.address = value;
        } else if (key == "SERVER_ADDRESS") {
            lease.server = value;
        }
    }
    return lease;
}

std::optional<DhcpLease> ParseBootpLease(const std::string& bytes) {
    // The DHCP reply as it came: the offered address at 16, the magic
    // cookie at 236, options from 240 (code, length, data).
    if (bytes.size() < 240) return std::nullopt;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    // 240 bytes cover the fixed header and the cookie; anything shorter, or without the DHCP magic
    // cookie, is no lease.
    if (data[236] != 99 || data[237] != 130 || data[238] != 83 || data[239] != 99) {
        return std::nullopt;
    }
    DhcpLease lease;
    lease.address = Ipv4(data + 16);
    for (size_t at = 240; at < bytes.size();) {
        const unsigned code = data[at];
        if (code == 255) break;
        if (code == 0) {
            ++at;
            continue;
        }
        if (at + 2 > bytes.size()) break;
        const size_t length = data[at + 1];
        const unsigned char* value = data + at + 2;
        if (at + 2 + length > bytes.size()) break;
        if (code == 54 && length == 4) lease.server = Ipv4(value);
        at += 2 + length;
    }
    return lease;
}

// Sources are read in a fixed order: dhclient, NetworkManager, systemd-networkd, then dhcpcd.
// consider keeps the last accepted lease, so a later source overrides an earlier one.
std::optional<DhcpLease> FindDhcpLease(const std::string& root, const std::string& interface,
                                       unsigned index, const std::vector<std::string>& addresses) {
    std::optional<DhcpLease> found;
    auto consider = [&](const DhcpLease& lease) {
        // A lease for an address the interface does not have is skipped, so an adapter without
        // addresses never gets a lease.
        if (std::find(addresses.begin(), addresses.end(), lease.address) == addresses.end()) return;
        // A lease without a server never replaces one that has a server.
        if (found && !found->server.empty() && lease.server.empty()) return;
        found = lease;
    };
    auto dhclientFile = [&](const std::string& path, bool interfaceInName) {
        const auto text = ReadFile(path);
        if (!text) return;
        for (const auto& [leaseInterface, lease] : ParseDhclientLeases(*text)) {
            // A block naming another interface is never taken; a block naming none is taken only
            // when the file's name ties it to this interface.
            if (leaseInterface == interface || (leaseInterface.empty() && interfaceInName)) {
                consider(lease);
            }
        }
    };

    // dhclient (ISC).
    for (const char* folder : {"/var/lib/dhcp", "/var/lib/dhclient"}) {
        for (const auto& name : ListFolder(root + folder)) {
            if (!EndsWith(name, ".leases") && !EndsWith(name, ".lease")) continue;
            // dhclient-eth0.leases contains "-eth0." and counts as named, while a plain
            // dhclient.leases does not, so its interface-less blocks are ignored.
            const bool named = name.find("-" + interface + ".") != std::string::npos;
            dhclientFile(root + folder + "/" + name, named);
        }
    }
    // NetworkManager: its own client writes key=value, dhclient its usual form.
    const std::string nm = root + "/var/lib/NetworkManager";
    for (const auto& name : ListFolder(nm)) {
        if (!EndsWith(name, "-" + interface + ".lease")) continue;
        // Files starting with "internal-" are key=value; the others are in dhclient form, and
        // their name already fixes the interface.
        if (name.rfind("internal-", 0) == 0) {
            if (const auto text = ReadFile(nm + "/" + name)) consider(ParseKeyValueLease(*text));
        } else {
            dhclientFile(nm + "/" + name, true);
        }
    }
    // systemd-networkd, by interface index.
    if (const auto text = ReadFile(root + "/run/systemd/netif/leases/" + std::to_string(index))) {
        consider(ParseKeyValueLease(*text));
    }
    // dhcpcd keeps the server's reply itself.
    for (const char* folder :
         {"/var/lib/dhcpcd", "/var/lib/dhcpcd5", "/var/db/dhcpcd", "/var/db"}) {
        // Both names are tried in each of the four folders; each one that parses goes through
        // consider, so later folders win.
        for (const std::string& name : {interface + ".lease", "dhcpcd-" + interface + ".lease"}) {
            if (const auto bytes = ReadFile(root + folder + "/" + name)) {
                if (const auto lease = ParseBootpLease(*bytes)) consider(*lease);
            }
        }
    }
    return found;
}

}  // namespace net_adapters
