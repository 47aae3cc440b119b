/*
 * Tests the network adapter layer against files laid out under a temporary root and against
 * private network namespaces. FixtureRoot gives each test its own directory, and Write places
 * lease, resolver and routing files there, so FindDhcpLease, DnsServersFor and ReadDefaultGateways
 * read them instead of the machine's. The GetAdaptersInfo tests fork a child that unshares its
 * network namespace and builds links with ip commands. The child then makes the two-call size
 * query and sends a text description back through a pipe, which the parent compares line by line.
 * Where no namespace can be made those tests are skipped; the last test checks this machine's own
 * adapters for consistency.
 */
#include <gtest/gtest.h>
#include <kernel/error.h>
#include <net/adapters.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../src/adapters_internal.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a fresh directory made by mkdtemp and removes it with everything in it
// afterwards; every path handed to the code under test is built from root_.
class FixtureRoot : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "adapters-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so the string's own buffer must be writable, and
        // afterwards it holds the name of the directory actually made.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }
    void Write(const std::string& relative, const std::string& bytes) {
        // Parent folders are made first so a path several levels deep can be written in one call.
        fs::create_directories((root_ / relative).parent_path());
        // Binary mode keeps the bytes exact, which the binary DHCP reply needs.
        std::ofstream(root_ / relative, std::ios::binary) << bytes;
    }
    fs::path root_;
};

// A DHCP reply as dhcpcd stores it: offered address, then options.
std::string BootpReply(const std::array<unsigned char, 4>& offered,
                       const std::array<unsigned char, 4>& server) {
    // The reply starts as a 240-byte fixed part of zeros, with the offered address at offset 16
    // and the four bytes at 236 that must come before the options; the options are appended after
    // it.
    std::string bytes(240, '\0');
    std::copy(offered.begin(), offered.end(), bytes.begin() + 16);
    const unsigned char cookie[] = {99, 130, 83, 99};
    std::copy(std::begin(cookie), std::end(cookie), bytes.begin() + 236);
    const unsigned char options[] = {53, 1, 5, 0, 1, 4, 255, 255, 255, 0, 54, 4};
    bytes.append(std::begin(options), std::end(options));
    // The server's four bytes complete the last option begun in the table, so a parser reads them
    // as the server; the broken-file test removes three bytes from the end to leave that option
    // cut short.
    bytes.append(server.begin(), server.end());
    bytes += '\xff';
    return bytes;
}

// Three leases in dhclient's text format: two for eth0, where only the second carries the address
// the test asks for, and one for wlan0.
const char kDhclient[] = R"(lease {
  interface "eth0";
  fixed-address 192.0.2.50;
  option subnet-mask 255.255.255.0;
  option dhcp-server-identifier 192.0.2.254;
  renew 2 2020/01/07 10:00:00;
}
lease {
  interface "eth0";
  fixed-address 192.0.2.10;
  option subnet-mask 255.255.255.0;
  option routers 192.0.2.1;
  option dhcp-server-identifier 192.0.2.1;
  option domain-name "example.test";
}
lease {
  interface "wlan0";
  fixed-address 198.51.100.20;
  option dhcp-server-identifier 198.51.100.1;
}
)";

TEST_F(FixtureRoot, FindsTheLeaseOfEachDhcpClient) {
    Write("var/lib/dhcp/dhclient.leases", kDhclient);
    // NetworkManager's own key-value lease has an address but no server line, so the expected
    // server is an empty string.
    Write("var/lib/NetworkManager/internal-0c5e-ens3.lease",
          "# written by NM\nADDRESS=203.0.113.9\n");
    // A NetworkManager lease kept in dhclient's text format; the block itself names no interface,
    // so only the file name ties it to ens4.
    Write("var/lib/NetworkManager/dhclient-77aa-ens4.lease",
          "lease {\n  fixed-address 203.0.113.40;\n  option dhcp-server-identifier "
          "203.0.113.1;\n}\n");
    // systemd-networkd names this lease file by interface index, so br0 is found through index 7
    // and not through its name.
    Write("run/systemd/netif/leases/7",
          "# This is private data.\nADDRESS=198.51.100.77\nSERVER_ADDRESS=198.51.100.2\n");
    Write("var/lib/dhcpcd/enp1s0.lease", BootpReply({192, 0, 2, 99}, {192, 0, 2, 3}));

    // One query and its expected answer: the lease must match both the interface (by name or
    // index) and the address asked for, and a null server means no lease may be found.
    struct Row {
        const char* interface;
        unsigned index;
        const char* address;
        const char* server;  // nullptr: no lease
    };
    constexpr std::array rows{
        Row{"eth0", 2, "192.0.2.10", "192.0.2.1"},  // the lease that matches, not the first
        Row{"eth0", 2, "192.0.2.77", nullptr},      // every lease is stale
        Row{"wlan0", 3, "198.51.100.20", "198.51.100.1"},
        Row{"ens3", 4, "203.0.113.9", ""},  // NetworkManager keeps no server
        Row{"ens4", 5, "203.0.113.40", "203.0.113.1"},
        Row{"br0", 7, "198.51.100.77", "198.51.100.2"},  // by index
        Row{"enp1s0", 8, "192.0.2.99", "192.0.2.3"},
        Row{"enp1s0", 8, "192.0.2.98", nullptr},
    };
    // Every row runs against the same files, so a row finds its lease only if leases with another
    // address are skipped, as the second eth0 row and the second enp1s0 row check.
    for (const auto& row : rows) {
        const auto lease =
            net_adapters::FindDhcpLease(root_.string(), row.interface, row.index, {row.address});
        if (!row.server) {
            EXPECT_FALSE(lease) << row.interface << " " << row.address;
            continue;
        }
        ASSERT_TRUE(lease) << row.interface;
        EXPECT_EQ(lease->address, row.address);
        EXPECT_EQ(lease->server, row.server) << row.interface;
    }
}

// A reply of 100 bytes, shorter than the 240-byte fixed part, and a reply full of 'x' bytes both
// give no lease; a dhclient block without its closing brace gives an empty list.
TEST(AdapterFiles, BrokenLeaseFilesGiveNothing) {
    EXPECT_FALSE(net_adapters::ParseBootpLease(std::string(100, '\0')));
    EXPECT_FALSE(net_adapters::ParseBootpLease(std::string(300, 'x')));
    // Options cut short stop the walk without reading past the end.
    std::string cut = BootpReply({10, 0, 0, 2}, {10, 0, 0, 1});
    // Removing three bytes drops the final byte and two of the server's four bytes, so the address
    // is still found but the server comes back empty.
    cut.resize(cut.size() - 3);
    const auto lease = net_adapters::ParseBootpLease(cut);
    ASSERT_TRUE(lease);
    EXPECT_EQ(lease->address, "10.0.0.2");
    EXPECT_EQ(lease->server, "");
    EXPECT_TRUE(net_adapters::ParseDhclientLeases("lease {\n  interface \"eth0\";\n").empty());
}

// Each row writes a different set of resolver files for interface index 3 and checks the
// comma-joined list that results; any '#name' after an address is dropped.
TEST_F(FixtureRoot, DnsServersFollowTheResolver) {
    struct Row {
        std::vector<std::pair<const char*, const char*>> files;
        const char* servers;
    };
    const std::vector<Row> rows{
        {{{"run/systemd/resolve/netif/3", "LLMNR=yes\nSERVERS=192.0.2.53 2001:db8::53#dns.test\n"},
          {"etc/resolv.conf", "nameserver 127.0.0.53\n"}},
         "192.0.2.53,2001:db8::53"},
        {{{"run/systemd/netif/links/3", "ADMIN_STATE=configured\nDNS=198.51.100.53\n"},
          {"etc/resolv.conf", "nameserver 192.0.2.9\n"}},
         "198.51.100.53"},
        {{{"etc/resolv.conf", "nameserver 127.0.0.53\noptions edns0\n"},
          {"run/systemd/resolve/resolv.conf", "nameserver 192.0.2.7\nnameserver 192.0.2.8\n"}},
         "192.0.2.7,192.0.2.8"},
        {{{"etc/resolv.conf",
           "# plain\nnameserver 192.0.2.1\nsearch test\nnameserver 192.0.2.2\n"}},
         "192.0.2.1,192.0.2.2"},
        {{}, ""},
    };
    for (const auto& row : rows) {
        // The root is emptied and remade for each row, so files from one row cannot answer the
        // next.
        fs::remove_all(root_);
        fs::create_directories(root_);
        for (const auto& [path, text] : row.files) Write(path, text);
        EXPECT_EQ(net_adapters::DnsServersFor(root_.string(), 3), row.servers);
    }
}

// The file follows the kernel's route table, hex in host byte order: on a little-endian machine
// 010200C0 is the bytes C0 00 02 01, that is 192.0.2.1. The eth0 subnet route has a non-zero
// destination and is not a default route.
TEST_F(FixtureRoot, DefaultGatewaysComeFromTheRoutingTable) {
    Write("route",
          "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
          "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
          "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
          "eth1\t00000000\t016433C6\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
          "eth1\t00000000\t026433C6\t0001\t0\t0\t100\t00000000\t0\t0\t0\n");  // no gateway flag
    const auto gateways = net_adapters::ReadDefaultGateways((root_ / "route").string());
    ASSERT_EQ(gateways.size(), 2u);
    EXPECT_EQ(gateways.at("eth0"), std::vector<std::string>{"192.0.2.1"});
    EXPECT_EQ(gateways.at("eth1"), std::vector<std::string>{"198.51.100.1"});
}

// The query as the environment check makes it: 640 bytes first, then once
// more with the size asked for.
std::string DescribeAdapters() {
    // Writes the first call's result code and size, a 'second' line only when the first call
    // reported overflow, then one line per adapter: name, type, index, hardware address length,
    // every address/mask pair, every gateway, DHCP state and server, and the WINS flag.
    std::ostringstream out;
    ULONG size = 640;
    std::vector<unsigned char> buffer(size);
    ULONG result = GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &size);
    out << "first " << result << " " << size << "\n";
    if (result == ERROR_BUFFER_OVERFLOW) {
        // assign resizes the buffer to the size the first call asked for and zeroes it.
        buffer.assign(size, 0);
        result = GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &size);
        out << "second " << result << "\n";
    }
    if (result != ERROR_SUCCESS) return out.str();
    const auto* adapter = reinterpret_cast<const IP_ADAPTER_INFO*>(buffer.data());
    for (; adapter; adapter = adapter->Next) {
        out << adapter->AdapterName << " type " << adapter->Type << " index " << adapter->Index
            << " mac " << adapter->AddressLength << " addresses";
        for (auto* a = &adapter->IpAddressList; a; a = a->Next) {
            out << " " << a->IpAddress.String << "/" << a->IpMask.String;
        }
        out << " gateways";
        for (auto* g = &adapter->GatewayList; g; g = g->Next) out << " " << g->IpAddress.String;
        out << " dhcp " << adapter->DhcpEnabled << " [" << adapter->DhcpServer.IpAddress.String
            << "] wins " << adapter->HaveWins << "\n";
    }
    return out.str();
}

// Runs `body` in a child with a network namespace of its own; gives what it
// printed, or nothing when no namespace can be had here.
std::optional<std::string> InPrivateNetwork(const std::string& setup) {
    // Exit code 77 means unshare was refused and 78 means a setup command failed; both become
    // nullopt so the caller can skip, while any other ending returns whatever text arrived.
    int pipe_[2];
    if (pipe(pipe_) != 0) return std::nullopt;
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_[0]);
        if (unshare(CLONE_NEWNET) != 0) _exit(77);
        // The shell runs with its output discarded and with set -e, so the first failing ip
        // command fails the whole setup.
        if (std::system(("exec >/dev/null 2>&1; set -e; " + setup).c_str()) != 0) _exit(78);
        const std::string text = DescribeAdapters();
        // _exit skips the atexit handlers and stdio flushing that the forked copy of the test
        // process would otherwise repeat; the exit code tells whether the whole text was written.
        _exit(write(pipe_[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0
                                                                                             : 1);
    }
    // The parent must close its own copy of the write end, or read would never see end of file
    // after the child exits.
    close(pipe_[1]);
    std::string text;
    char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    for (;;) {
        // read blocks until the child writes or ends; a return of 0 or less falls through to
        // checking whether the child has exited.
        const ssize_t n = read(pipe_[0], buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, n);
            continue;
        }
        if (waitpid(child, &status, WNOHANG) == child) break;
        // After 30 seconds the child is killed and reaped so it cannot outlive the test.
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    close(pipe_[0]);
    if (WIFEXITED(status) && (WEXITSTATUS(status) == 77 || WEXITSTATUS(status) == 78)) {
        return std::nullopt;
    }
    return text;
}

TEST(GetAdaptersInfo, MoreAdaptersThanFitAskForTheRightSize) {
    // Two veth pairs and a bridge without address in a namespace of our own;
    // one of them down, loopback up. Only the documentation ranges are used
    // and nothing leaves the namespace.
    const std::string setup =
        "ip link set lo up;"
        "ip link add nda type veth peer name ndb;"
        "ip link add ndc type veth peer name ndd;"
        "ip link add ndbr type bridge;"
        "ip addr add 192.0.2.10/24 dev nda;"
        "ip addr add 192.0.2.11/24 dev nda;"
        "ip addr add 198.51.100.7/25 dev ndb;"
        "ip link set nda up; ip link set ndb up; ip link set ndbr up; ip link set ndc up;"
        "ip route add default via 192.0.2.1 dev nda";
    const auto text = InPrivateNetwork(setup);
    if (!text) GTEST_SKIP() << "cannot make a private network namespace with veth links here";
    // Four adapter records (ndb, nda, ndc, ndbr) plus one extra address entry for nda's second
    // address: this is the size the first 640-byte call must ask for.
    const size_t needed = 4 * sizeof(IP_ADAPTER_INFO) + sizeof(IP_ADDR_STRING);
    std::istringstream lines(*text);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);) got.push_back(line);
    ASSERT_GE(got.size(), 2u) << *text;
    // got[0] carries the first call's code and requested size, and got[1] the second call's code.
    EXPECT_EQ(got[0], "first 111 " + std::to_string(needed));
    EXPECT_EQ(got[1], "second 0");
    // By index; ndd is down, lo is loopback; the bridge has no address.
    std::vector<std::string> adapters(got.begin() + 2, got.end());
    ASSERT_EQ(adapters.size(), 4u) << *text;
    // Each check needs the line to start with the adapter's name and a space, so that "nda" cannot
    // match "ndbr", and to contain the expected text somewhere after it.
    auto expect = [&](size_t i, const std::string& name, const std::string& rest) {
        EXPECT_EQ(adapters[i].substr(0, name.size() + 1), name + " ") << adapters[i];
        EXPECT_NE(adapters[i].find(rest), std::string::npos) << adapters[i];
    };
    expect(0, "ndb", "type 6");
    expect(0, "ndb",
           "mac 6 addresses 198.51.100.7/255.255.255.128 gateways 0.0.0.0 dhcp 0 [] wins 0");
    expect(1, "nda",
           "addresses 192.0.2.10/255.255.255.0 192.0.2.11/255.255.255.0 gateways 192.0.2.1 dhcp 0");
    expect(2, "ndc", "addresses 0.0.0.0/0.0.0.0");
    expect(3, "ndbr", "addresses 0.0.0.0/0.0.0.0 gateways 0.0.0.0");
}

TEST(GetAdaptersInfo, NoAdapterButLoopbackIsNoData) {
    const auto text = InPrivateNetwork("ip link set lo up");
    if (!text) GTEST_SKIP() << "cannot make a private network namespace here";
    // With only loopback, the first call does not report overflow, so no 'second' line is printed
    // and the size stays at 640.
    EXPECT_EQ(*text, "first 232 640\n");
}

// On the real machine: a null size pointer is refused, and a null buffer with a size asks for the
// size needed. Each adapter returned must have a name whose index matches, must not be loopback,
// and must hold a dotted address of at least seven characters, such as 0.0.0.0.
TEST(GetAdaptersInfo, ThisMachinesAdaptersAreConsistent) {
    ULONG size = 0;
    EXPECT_EQ(GetAdaptersInfo(nullptr, nullptr), ERROR_INVALID_PARAMETER);
    const ULONG result = GetAdaptersInfo(nullptr, &size);
    if (result == ERROR_NO_DATA) GTEST_SKIP() << "no adapter but loopback here";
    ASSERT_EQ(result, ERROR_BUFFER_OVERFLOW);
    std::vector<unsigned char> buffer(size);
    auto* first = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data());
    ASSERT_EQ(GetAdaptersInfo(first, &size), ERROR_SUCCESS);
    for (auto* adapter = first; adapter; adapter = adapter->Next) {
        EXPECT_EQ(if_nametoindex(adapter->AdapterName), adapter->Index);
        EXPECT_NE(adapter->Type, MIB_IF_TYPE_LOOPBACK);
        EXPECT_GT(std::strlen(adapter->IpAddressList.IpAddress.String), 6u);
        // Whatever the resolver says, it is a list without blanks.
        EXPECT_EQ(GetAdapterDnsServers(*adapter).find(' '), std::string::npos);
    }
}

}  // namespace
