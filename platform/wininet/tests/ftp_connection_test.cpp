/*
 * Runs CFtpConnection and CInternetSession end to end against FtpTestServer. That server serves a
 * root folder on a local port and can be started with fault names such as refuse-stor or
 * stall-data. It also records which control connections sent each command. Each test writes its
 * local files into a fresh temporary folder, connects over loopback in passive mode and checks
 * three things: the files on the server's disk, the thread's last error, and the last server
 * reply.
 */
#include <gtest/gtest.h>
#include <kernel/error.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wininet/wininet.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "ftp_test_server.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::wstring W(const fs::path& path) { return path.wstring(); }

// Gives "" when the call fails, including when the reply doesn't fit in 1024 characters.
std::wstring LastResponse() {
    DWORD code = 0;
    wchar_t text[1024] = {};
    DWORD length = 1024;
    return InternetGetLastResponseInfoW(&code, text, &length) ? text : L"";
}

// Every byte value, line ends of every kind, and enough of it to take
// several reads.
std::string BinaryContent() {
    std::string bytes;
    // 1200 rounds of 256 byte values plus 4 line-end bytes make 312000 bytes. Any line-end
    // translation or short read would change the stored copy.
    for (int round = 0; round < 1200; ++round) {
        for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
        bytes += "\r\n\n\r";
    }
    return bytes;
}

class FtpConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so pattern ends up holding the created folder's
        // name.
        std::string pattern = (fs::temp_directory_path() / "wininet-local-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        local_ = pattern;
    }
    void TearDown() override { fs::remove_all(local_); }

    std::unique_ptr<CFtpConnection> Connect(CInternetSession& session,
                                            const FtpTestServer& server) {
        // Fixed test credentials and passive mode; the port is whatever the running server bound.
        return std::unique_ptr<CFtpConnection>(
            session.GetFtpConnection(L"127.0.0.1", L"tester", L"secret", server.port(), TRUE));
    }

    // Connecting must fail; gives the exception's code (0 when none came).
    static DWORD ConnectError(LPCWSTR host, INTERNET_PORT port, LPCWSTR user = L"tester") {
        CInternetSession session(L"wininet_test");
        try {
            std::unique_ptr<CFtpConnection> connection(
                session.GetFtpConnection(host, user, L"secret", port, TRUE));
        } catch (const CInternetException& e) {
            // Every thrown CInternetException must also leave its code as the thread's last error.
            EXPECT_EQ(GetLastError(), e.m_dwError);
            return e.m_dwError;
        }
        return 0;
    }

    fs::path local_;
};

TEST_F(FtpConnectionTest, PutsFilesByteExactUnderAwkwardNamesOverOneControlConnection) {
    FtpTestServer server;
    ASSERT_TRUE(server.started());
    const std::string content = BinaryContent();
    const fs::path source = local_ / "source file.bin";
    WriteFileBytes(source, content);

    struct Row {
        const wchar_t* remote;
        const char* stored;  // UTF-8 name on the server's disk
    };
    // Each remote name must reach the server's disk unchanged. That relies on "#", "?", "%", ";"
    // and the UTF-8 bytes being percent-encoded, and not read as URL syntax or a type suffix.
    const std::array rows{
        Row{L"plain.bin", "plain.bin"},
        Row{L"with space.bin", "with space.bin"},
        Row{L"hash#1.bin", "hash#1.bin"},
        Row{L"what?.bin", "what?.bin"},
        Row{L"report.txt;type=a", "report.txt;type=a"},  // must not switch to ASCII
        Row{L"100%.bin", "100%.bin"},
        Row{L"\u4e2d\u6587\u62a5\u544a.txt.exe",
            "\xe4\xb8\xad\xe6\x96\x87\xe6\x8a\xa5\xe5\x91\x8a.txt.exe"},
    };

    CInternetSession session(L"wininet_test");
    auto connection = Connect(session, server);
    // Each put is checked byte for byte before the next one, all on one connection.
    for (const auto& row : rows) {
        ASSERT_TRUE(connection->PutFile(W(source).c_str(), row.remote)) << GetLastError();
        EXPECT_EQ(ReadFileBytes(server.root() / row.stored), content) << row.stored;
    }
    for (const auto& row : rows) {
        EXPECT_TRUE(connection->Remove(row.remote)) << row.stored << " " << GetLastError();
        EXPECT_FALSE(fs::exists(server.root() / row.stored)) << row.stored;
    }
    // Gone now: the server's refusal comes back as the extended error.
    EXPECT_FALSE(connection->Remove(L"plain.bin"));
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_EXTENDED_ERROR);
    // Only the reply code and the space after it are checked, not the server's wording.
    EXPECT_EQ(LastResponse().substr(0, 4), L"550 ");
    connection->Close();

    // Fourteen transfers, one log-in.
    EXPECT_EQ(server.ConnectionsThatSent("USER"), std::vector<int>{1});
    EXPECT_EQ(server.ConnectionsThatSent("PASS"), std::vector<int>{1});
    // One STOR per row.
    EXPECT_EQ(server.ConnectionsThatSent("STOR").size(), rows.size());
    // Close sends QUIT on that same first connection.
    EXPECT_EQ(server.ConnectionsThatSent("QUIT"), std::vector<int>{1});
}

TEST_F(FtpConnectionTest, CurrentDirectoryMustExistAndHoldsLaterNames) {
    FtpTestServer server;
    ASSERT_TRUE(server.started());
    // A folder to move into, and a root file to reach later through "..".
    fs::create_directories(server.root() / "network_detect_report");
    WriteFileBytes(server.root() / "at root.txt", "x");
    const fs::path source = local_ / "1734-012-34567.txt";
    WriteFileBytes(source, "report\r\n");

    CInternetSession session(L"wininet_test");
    auto connection = Connect(session, server);
    // A change into a missing folder fails with the server's 550 as the extended error.
    EXPECT_FALSE(connection->SetCurrentDirectory(L"missing_folder"));
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_EXTENDED_ERROR);
    EXPECT_EQ(LastResponse().substr(0, 4), L"550 ");

    ASSERT_TRUE(connection->SetCurrentDirectory(L"network_detect_report"));
    ASSERT_TRUE(connection->PutFile(W(source).c_str(), L"1734-012-34567.txt"));
    EXPECT_EQ(ReadFileBytes(server.root() / "network_detect_report" / "1734-012-34567.txt"),
              "report\r\n");
    // A failed change keeps the folder; ".." walks back out of it on the
    // same connection.
    EXPECT_FALSE(connection->SetCurrentDirectory(L"missing_folder"));
    ASSERT_TRUE(connection->PutFile(W(source).c_str(), L"second.txt"));
    EXPECT_TRUE(fs::exists(server.root() / "network_detect_report" / "second.txt"));
    // Resolved against network_detect_report, "../at root.txt" lands in the server's root.
    EXPECT_TRUE(connection->Remove(L"../at root.txt"));
    EXPECT_FALSE(fs::exists(server.root() / "at root.txt"));
    // An absolute name is taken from the root whatever the current folder is.
    EXPECT_TRUE(connection->Remove(L"/network_detect_report/second.txt"));
    EXPECT_FALSE(fs::exists(server.root() / "network_detect_report" / "second.txt"));

    // Into a folder that does not exist, and from a file that does not.
    EXPECT_FALSE(connection->PutFile(W(source).c_str(), L"/nowhere/x.txt"));
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_EXTENDED_ERROR);
    // A missing local file fails with ERROR_FILE_NOT_FOUND, not the extended error, because it
    // fails on the local side.
    EXPECT_FALSE(connection->PutFile(W(local_ / "absent").c_str(), L"x.txt"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // A remote name carrying CR LF is refused with ERROR_INVALID_NAME.
    EXPECT_FALSE(connection->PutFile(W(source).c_str(), L"a\r\nDELE at root.txt"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    connection->Close();
    // After Close every operation fails with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(connection->PutFile(W(source).c_str(), L"late.txt"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // The failures, folder changes and transfers above all ran under the one log-in.
    EXPECT_EQ(server.ConnectionsThatSent("USER"), std::vector<int>{1});
}

TEST_F(FtpConnectionTest, RefusedUploadIsTheExtendedErrorWithTheServersReply) {
    // With refuse-stor, the server answers STOR with its refusal reply.
    FtpTestServer server({"refuse-stor"});
    ASSERT_TRUE(server.started());
    const fs::path source = local_ / "test.exe";
    WriteFileBytes(source, "MZ");
    CInternetSession session(L"wininet_test");
    auto connection = Connect(session, server);
    EXPECT_FALSE(connection->PutFile(W(source).c_str(), L"test.exe"));
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_EXTENDED_ERROR);
    // The stored reply keeps the server's CRLF ending.
    EXPECT_EQ(LastResponse(), L"550 Upload refused.\r\n");

    wchar_t message[512];
    // GetErrorMessage appends that same reply to the system text of the extended error.
    ASSERT_TRUE(CInternetException(ERROR_INTERNET_EXTENDED_ERROR).GetErrorMessage(message, 512));
    EXPECT_NE(std::wstring(message).find(L"550 Upload refused."), std::wstring::npos) << message;
}

TEST_F(FtpConnectionTest, ConnectFailuresThrowThePlatformsErrorNumbers) {
    FtpTestServer refusing({"refuse-login"});
    ASSERT_TRUE(refusing.started());
    // A refused log-in surfaces as ERROR_INTERNET_LOGIN_FAILURE while connecting.
    EXPECT_EQ(ConnectError(L"127.0.0.1", refusing.port()), ERROR_INTERNET_LOGIN_FAILURE);
    // The refusal's text, with the size asked for first.
    DWORD code = 0;
    DWORD length = 0;
    // The size query fails with ERROR_INSUFFICIENT_BUFFER but still hands back the reply code and
    // the needed length.
    EXPECT_FALSE(InternetGetLastResponseInfoW(&code, nullptr, &length));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(code, 530u);
    EXPECT_EQ(LastResponse(), L"530 Login refused.\r\n");
    // The length includes room for the null, hence size()+1.
    EXPECT_EQ(length, LastResponse().size() + 1);

    // A port nobody listens on: take a free one and let it go.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&address), &size), 0);
    // The socket was bound but never listened on; closing it frees the port, so a connect there is
    // refused.
    close(s);
    EXPECT_EQ(ConnectError(L"127.0.0.1", ntohs(address.sin_port)), ERROR_INTERNET_CANNOT_CONNECT);
    EXPECT_EQ(LastResponse(), L"");  // no server, no reply

    wchar_t message[512];
    // Even without a server reply, the system text for the login failure must be non-empty.
    EXPECT_TRUE(CInternetException(ERROR_INTERNET_LOGIN_FAILURE).GetErrorMessage(message, 512));
    EXPECT_GT(std::wcslen(message), 0u);
}

TEST_F(FtpConnectionTest, UnresolvableHostIsNameNotResolved) {
    // Looked up inside a network namespace of its own, where no query can
    // leave the machine.
    int result[2];
    ASSERT_EQ(pipe(result), 0);
    const pid_t child = fork();
    if (child == 0) {
        // Exit code 77 means that neither a plain network namespace nor one inside a user
        // namespace could be made; the parent turns it into a skip.
        if (unshare(CLONE_NEWNET) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) _exit(77);
        const DWORD error = ConnectError(L"v200.nowhere.invalid", 21);
        // The child's gtest results don't reach the parent, so the error code comes back through
        // the pipe instead.
        _exit(write(result[1], &error, sizeof error) == sizeof error ? 0 : 1);
    }
    close(result[1]);
    int status = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    // Polls instead of blocking, so that a look-up that hangs is killed after 30 seconds and the
    // test fails.
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            FAIL() << "look-up did not end";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    DWORD error = 0;
    const bool got = read(result[0], &error, sizeof error) == sizeof error;
    close(result[0]);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "no private network namespace here (needs root or user namespaces)";
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(error, ERROR_INTERNET_NAME_NOT_RESOLVED);
}

TEST_F(FtpConnectionTest, StalledServerEndsWithinTheGuard) {
    // A data connection that stops being read (the file outgrows the socket
    // buffers), and an upload whose final reply never comes.
    const std::string big(32 << 20, 'x');
    WriteFileBytes(local_ / "big.bin", big);
    WriteFileBytes(local_ / "small.bin", "small");
    struct Row {
        const char* fault;
        const char* file;
    };
    for (const Row row : {Row{"stall-data", "big.bin"}, Row{"stall-reply", "small.bin"}}) {
        FtpTestServer server({row.fault});
        ASSERT_TRUE(server.started());
        CInternetSession session(L"wininet_test");
        // Both guards at 2000 ms: stall-data needs the send guard and stall-reply needs the
        // receive guard. Each guard is set before Connect, so the connection is built with it.
        session.SetOption(INTERNET_OPTION_SEND_TIMEOUT, 2000);
        session.SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, 2000);
        auto connection = Connect(session, server);
        const auto start = Clock::now();
        EXPECT_FALSE(connection->PutFile(W(local_ / row.file).c_str(), L"stalled.bin"))
            << row.fault;
        EXPECT_EQ(GetLastError(), ERROR_INTERNET_TIMEOUT) << row.fault;
        // 15 seconds leaves room above the 2-second guards yet stays far below the 60-second
        // default.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(15)) << row.fault;
    }
}

TEST_F(FtpConnectionTest, CancelAbortsARunningTransfer) {
    const std::string big(32 << 20, 'x');
    WriteFileBytes(local_ / "big.bin", big);
    // With stall-data the upload cannot finish on its own, so only a cancel ends it early.
    FtpTestServer server({"stall-data"});
    ASSERT_TRUE(server.started());

    // The session's own switch, from another thread, with the default guard
    // of a minute still far away.
    {
        CInternetSession session(L"wininet_test");
        auto connection = Connect(session, server);
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            // 500 ms in, while the upload is under way.
            session.Cancel();
        });
        const auto start = Clock::now();
        EXPECT_FALSE(connection->PutFile(W(local_ / "big.bin").c_str(), L"a.bin"));
        EXPECT_EQ(GetLastError(), ERROR_INTERNET_OPERATION_CANCELLED);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
        canceller.join();
    }
    // The process-wide switch reaches sessions that exist, not later ones.
    {
        CInternetSession session(L"wininet_test");
        auto connection = Connect(session, server);
        std::thread canceller([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            // Bumps the process-wide epoch, which makes this already open session count as
            // cancelled.
            InternetCancelAllOperations();
        });
        const auto start = Clock::now();
        EXPECT_FALSE(connection->PutFile(W(local_ / "big.bin").c_str(), L"b.bin"));
        EXPECT_EQ(GetLastError(), ERROR_INTERNET_OPERATION_CANCELLED);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
        canceller.join();
        // The cancellation sticks: the next operation on the same session fails as cancelled too.
        EXPECT_FALSE(connection->Remove(L"b.bin"));
        EXPECT_EQ(GetLastError(), ERROR_INTERNET_OPERATION_CANCELLED);
    }
    // A session opened after the bump records the new epoch and connects normally.
    CInternetSession later(L"wininet_test");
    EXPECT_NO_THROW(Connect(later, server));
}

TEST(InternetSession, RefusesAccessItCannotProvide) {
    struct Row {
        DWORD access;
        LPCWSTR proxy;
    };
    // 7 is not one of the accepted access types, and the proxy type without a proxy name is
    // refused as well.
    for (const Row row : {Row{7, nullptr}, Row{INTERNET_OPEN_TYPE_PROXY, nullptr}}) {
        try {
            CInternetSession session(L"wininet_test", 1, row.access, row.proxy);
            ADD_FAILURE() << "opened with access " << row.access;
        } catch (const CInternetException& e) {
            EXPECT_EQ(e.m_dwError, ERROR_INVALID_PARAMETER);
        }
    }
    // A default session; 99 is not among the three options SetOption handles.
    CInternetSession session;
    EXPECT_FALSE(session.SetOption(99, 1));
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_INVALID_OPTION);
}

}  // namespace
