// https for real: a throwaway certificate authority made with openssl, a
// server whose certificate it signed, and the check that only a bundle
// holding that authority lets the request through.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "test_client.h"

using urlmontest::TestClient;

namespace {

class TlsServer {
public:
    explicit TlsServer(const std::filesystem::path& dir) {
        std::string d = dir.string();
        std::ofstream(dir / "ext.cnf") << "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
        std::string commands =
            "cd '" + d +
            "' && "
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
            "-keyout ca.key -out ca.pem -days 2 -subj /CN=NetdiagTestCA && "
            "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
            "-keyout server.key -out server.csr -subj /CN=localhost && "
            "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
            "-out server.pem -days 2 -extfile ext.cnf";
        ok_ = std::system(("(" + commands + ") >/dev/null 2>&1").c_str()) == 0;
        if (!ok_) return;
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], 1);
            ::close(fds[0]);
            std::string script =
                std::string(NETDIAG_SOURCE_DIR) + "/platform/urlmon/tests/tls_server.py";
            ::execl("/usr/bin/python3", "python3", script.c_str(), (d + "/server.pem").c_str(),
                    (d + "/server.key").c_str(), nullptr);
            ::_exit(127);
        }
        ::close(fds[1]);
        FILE* out = ::fdopen(fds[0], "r");
        ok_ = std::fscanf(out, "%d", &port_) == 1;
        std::fclose(out);
        caBundle_ = d + "/ca.pem";
    }
    ~TlsServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool ok() const { return ok_; }
    std::string Url() const { return "https://localhost:" + std::to_string(port_) + "/"; }
    const std::string& CaBundle() const { return caBundle_; }

private:
    bool ok_ = false;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string caBundle_;
};

TEST(UrlmonTls, CertificateIsVerifiedAgainstTheBundle) {
    auto dir =
        std::filesystem::temp_directory_path() / ("urlmon_tls_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        TlsServer server(dir);
        ASSERT_TRUE(server.ok());

        // The system's bundle does not know our authority.
        ::unsetenv("CURL_CA_BUNDLE");
        TestClient untrusted;
        ASSERT_EQ(untrusted.Run(server.Url()), S_OK);
        EXPECT_EQ(untrusted.result, INET_E_SECURITY_PROBLEM);
        EXPECT_EQ(untrusted.error, ERROR_INTERNET_SECURE_FAILURE);
        EXPECT_EQ(untrusted.body, "");

        ::setenv("CURL_CA_BUNDLE", server.CaBundle().c_str(), 1);
        TestClient trusted;
        ASSERT_EQ(trusted.Run(server.Url()), S_OK);
        EXPECT_EQ(trusted.result, S_OK);
        EXPECT_EQ(trusted.body, "secure");
        EXPECT_EQ(trusted.Query(HTTP_QUERY_STATUS_CODE), "200");
        ::unsetenv("CURL_CA_BUNDLE");
    }
    std::filesystem::remove_all(dir);
}

// The TLS library frees its state in its own exit handler; the network
// thread must be out of it by then, or the exit faults.
TEST(UrlmonTls, ExitDuringHandshakesIsClean) {
    auto dir =
        std::filesystem::temp_directory_path() / ("urlmon_exit_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        TlsServer server(dir);
        ASSERT_TRUE(server.ok());
        ::setenv("CURL_CA_BUNDLE", server.CaBundle().c_str(), 1);
        const std::string url = server.Url();
        for (int delay : {0, 1, 2, 3, 5, 7, 10, 15, 20, 30, 40, 60, 80, 120}) {
            const std::string delayText = std::to_string(delay);
            pid_t child = ::fork();
            if (child == 0) {
                ::execl(NETDIAG_URLMON_EXIT_CHILD, "exit_child", url.c_str(), delayText.c_str(),
                        nullptr);
                ::_exit(127);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "delay " << delay << " ms: status " << status;
        }
        ::unsetenv("CURL_CA_BUNDLE");
    }
    std::filesystem::remove_all(dir);
}

bool g_inForkedChild = false;

}  // namespace

// The leak checker (in sanitized builds) asks this at exit: a forked child
// ends holding what its parent's threads held, which is no leak of ours.
extern "C" int __lsan_is_turned_off() { return g_inForkedChild ? 1 : 0; }

namespace {

// A child forked from a process whose network thread runs has the layer's
// state but not the thread: its exit must not wait for a thread that is
// not there.
TEST(UrlmonExit, AForkedChildLeavesAtOnce) {
    auto dir =
        std::filesystem::temp_directory_path() / ("urlmon_fork_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        TlsServer server(dir);
        ASSERT_TRUE(server.ok());
        ::setenv("CURL_CA_BUNDLE", server.CaBundle().c_str(), 1);
        TestClient client;  // the network thread is running from here on
        ASSERT_EQ(client.Run(server.Url()), S_OK);
        ::unsetenv("CURL_CA_BUNDLE");
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = ::fork();
        if (child == 0) {
            g_inForkedChild = true;
            std::exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
