// The DNS servers of an adapter, as the system's resolver has them.
#include <net/adapters.h>

#include <fstream>
#include <sstream>

#include "adapters_internal.h"

namespace net_adapters {
namespace {

// The value of "KEY=..." in a state file, split at blanks.
std::vector<std::string> StateList(const std::string& path, const std::string& key) {
    std::vector<std::string> items;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key + "=", 0) != 0) continue;
        std::istringstream words(line.substr(key.size() + 1));
        for (std::string word; words >> word;) {
            // resolved may add "#server-name" for DNS over TLS.
            const auto hash = word.find('#');
            if (hash != std::string::npos) word.resize(hash);
            if (!word.empty()) items.push_back(word);
        }
    }
    return items;
}

std::vector<std::string> Nameservers(const std::string& path) {
    std::vector<std::string> servers;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string key, value;
        if (words >> key >> value && key == "nameserver") servers.push_back(value);
    }
    return servers;
}

bool OnlyResolvedStub(const std::vector<std::string>& servers) {
    if (servers.empty()) return false;
    for (const auto& s : servers) {
        if (s != "127.0.0.53" && s != "127.0.0.54") return false;
    }
    return true;
}

std::string Join(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += ',';
        out += item;
    }
    return out;
}

}  // namespace

std::string DnsServersFor(const std::string& root, unsigned index) {
    const std::string link = std::to_string(index);
    auto servers = StateList(root + "/run/systemd/resolve/netif/" + link, "SERVERS");
    if (servers.empty()) servers = StateList(root + "/run/systemd/netif/links/" + link, "DNS");
    if (servers.empty()) {
        servers = Nameservers(root + "/etc/resolv.conf");
        // Behind resolved's local stub the real servers are in its own copy.
        if (OnlyResolvedStub(servers)) {
            auto upstream = Nameservers(root + "/run/systemd/resolve/resolv.conf");
            if (!upstream.empty()) servers = std::move(upstream);
        }
    }
    return Join(servers);
}

}  // namespace net_adapters

std::string GetAdapterDnsServers(const IP_ADAPTER_INFO& adapter) {
    return net_adapters::DnsServersFor("", adapter.Index);
}
