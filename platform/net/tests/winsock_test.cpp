/*
 * Tests the Winsock layer: start-up and clean-up counting, gethostbyname for localhost, dotted
 * names and unknown names, inet_ntoa formatting, and whether each thread keeps its own hostent
 * result. WinsockTest wraps each test in one WSAStartup and WSACleanup pair, and Dotted turns a
 * four-byte address from a hostent into text through inet_ntoa.
 */
#include <gtest/gtest.h>
#include <net/winsock.h>

#include <array>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Copies exactly four bytes, in the network order hostent uses, into an in_addr, so the caller
// must pass an IPv4 address.
std::string Dotted(const char* address) {
    in_addr value;
    std::memcpy(&value.s_addr, address, 4);
    return inet_ntoa(value);
}

class WinsockTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data_), 0); }
    void TearDown() override { EXPECT_EQ(WSACleanup(), 0); }
    WSADATA data_{};
};

TEST(Winsock, StartupAndCleanupPair) {
    WSADATA data{};
    EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    EXPECT_EQ(data.wVersion, MAKEWORD(2, 2));
    // A refused start-up does not count: after these two failures, one clean-up is enough to end
    // the session.
    EXPECT_EQ(WSAStartup(MAKEWORD(0, 9), &data), WSAVERNOTSUPPORTED);
    EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), nullptr), WSAEFAULT);
    EXPECT_EQ(WSACleanup(), 0);
    // Without a start-up left, look-ups and clean-ups are refused.
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(gethostbyname("localhost"), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

TEST_F(WinsockTest, ResolvesLocalhostToLoopback) {
    hostent* host = gethostbyname("localhost");
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->h_length, 4);
    ASSERT_NE(host->h_addr_list[0], nullptr);
    bool loopback = false;
    // localhost may resolve to several addresses, so the test passes if any one of them is
    // 127.0.0.1.
    for (char** address = host->h_addr_list; *address; ++address)
        loopback = loopback || Dotted(*address) == "127.0.0.1";
    EXPECT_TRUE(loopback);
    ASSERT_NE(host->h_aliases, nullptr);  // may be empty, never missing
}

TEST_F(WinsockTest, DottedNamesAndUnknownNames) {
    // A dotted-quad name yields exactly one address, the one written in the name.
    hostent* host = gethostbyname("10.1.2.3");
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(Dotted(host->h_addr_list[0]), "10.1.2.3");
    EXPECT_EQ(host->h_addr_list[1], nullptr);

    EXPECT_EQ(gethostbyname("no-such-host.invalid"), nullptr);
    EXPECT_TRUE(WSAGetLastError() == WSAHOST_NOT_FOUND || WSAGetLastError() == WSANO_DATA)
        << WSAGetLastError();
    EXPECT_EQ(gethostbyname(nullptr), nullptr);
}

TEST(Winsock, InetNtoaFormatsNetworkOrder) {
    constexpr std::array<std::pair<std::array<unsigned char, 4>, const char*>, 3> rows{{
        {{0, 0, 0, 0}, "0.0.0.0"},
        {{192, 168, 1, 20}, "192.168.1.20"},
        {{255, 255, 255, 255}, "255.255.255.255"},
    }};
    for (const auto& [bytes, text] : rows) {
        EXPECT_EQ(Dotted(reinterpret_cast<const char*>(bytes.data())), text);
    }
}

// Each thread keeps its own result while others resolve.
TEST_F(WinsockTest, ResultsBelongToTheirThread) {
    std::array<std::string, 2> seen;
    std::array<std::thread, 2> threads;
    const std::array<const char*, 2> names{"10.0.0.1", "10.0.0.2"};
    for (int t = 0; t < 2; ++t) {
        // Each thread resolves its own name 200 times and stops at the first failure or mismatch,
        // so seen[t] ends as the last result it read; a result shared between threads would show
        // the other thread's address there.
        threads[t] = std::thread([&, t] {
            for (int i = 0; i < 200; ++i) {
                hostent* host = gethostbyname(names[t]);
                if (!host) return;
                seen[t] = Dotted(host->h_addr_list[0]);
                if (seen[t] != names[t]) return;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(seen[0], names[0]);
    EXPECT_EQ(seen[1], names[1]);
}

}  // namespace
