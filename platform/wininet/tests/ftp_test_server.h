// Runs tests/ftp_server.py (pyftpdlib) on a free loopback port for one test,
// serving a fresh temporary folder, and stops it again.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

class FtpTestServer {
public:
    // faults: "refuse-login", "refuse-stor", "stall-data", "stall-reply".
    // Every server has the account user "tester", password "secret".
    explicit FtpTestServer(std::vector<std::string> faults = {});
    ~FtpTestServer();
    FtpTestServer(const FtpTestServer&) = delete;
    FtpTestServer& operator=(const FtpTestServer&) = delete;

    bool started() const { return port_ != 0; }
    unsigned short port() const { return port_; }
    const std::filesystem::path& root() const { return root_; }
    // "<connection> <COMMAND> <argument>" lines received so far.
    std::vector<std::string> LogLines() const;
    // Commands of this name, per connection number.
    std::vector<int> ConnectionsThatSent(const std::string& command) const;

private:
    std::filesystem::path dir_;
    std::filesystem::path root_;
    pid_t pid_ = -1;
    unsigned short port_ = 0;
};

std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);
