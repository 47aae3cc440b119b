/*
 * Starts the Python FTP server as a child process for one test, reads the port it reports, and on
 * destruction stops it and deletes its temporary folder. The constructor makes a unique folder
 * under TMPDIR (or /tmp) holding the served root, the command log and the server's stderr.
 * LogLines and ConnectionsThatSent parse that log while the server runs. When the constructor
 * returns early or no port line arrives, port_ stays 0, so callers must check started() first.
 */
#include "ftp_test_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

const char kScript[] = NETDIAG_SOURCE_DIR "/platform/wininet/tests/ftp_server.py";

}  // namespace

FtpTestServer::FtpTestServer(std::vector<std::string> faults) {
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the six X's in place, so the pattern string becomes the folder's name.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/wininet-ftp-XXXXXX";
    if (!mkdtemp(pattern.data())) return;
    dir_ = pattern;
    root_ = dir_ / "root";
    std::filesystem::create_directories(root_);

    std::vector<std::string> args = {"/usr/bin/python3",
                                     kScript,
                                     "--root",
                                     root_.string(),
                                     "--user",
                                     "tester:secret",
                                     "--log",
                                     (dir_ / "log").string(),
                                     "--lifetime",
                                     "300"};
    for (const auto& fault : faults) {
        args.push_back("--fault");
        args.push_back(fault);
    }
    int out[2];
    if (pipe(out) != 0) return;
    // The child takes the pipe's write end as stdout and sends stderr into a file, then replaces
    // itself with python; exit code 127 signals that execv failed.
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], 1);
        const int err = open((dir_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err >= 0) dup2(err, 2);
        close(out[0]);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The parent closes its own write end so that read() returns 0 once the child exits, which
    // ends the loop early.
    close(out[1]);
    // The server prints "PORT <n>" once it listens; give it ten seconds.
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        // Polling in 100 ms steps lets the deadline be rechecked even while the server prints
        // nothing.
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[64];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, n);
    }
    close(out[0]);
    // Only output starting with "PORT " counts: "PORT 2121\n" gives 2121, and anything else leaves
    // port_ at 0.
    if (text.rfind("PORT ", 0) == 0)
        port_ = static_cast<unsigned short>(std::atoi(text.c_str() + 5));
}

FtpTestServer::~FtpTestServer() {
    // pid_ stays -1 when the constructor returned before fork, so no process is signalled; waitpid
    // reaps the child so it does not linger.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

std::vector<std::string> FtpTestServer::LogLines() const {
    std::vector<std::string> lines;
    std::ifstream in(dir_ / "log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<int> FtpTestServer::ConnectionsThatSent(const std::string& command) const {
    std::vector<int> connections;
    for (const auto& line : LogLines()) {
        std::istringstream in(line);
        int connection = 0;
        std::string name;
        // A line is skipped when its first field is not a number or its command differs. A
        // connection is added once per matching line, so repeats mean the command was sent
        // repeatedly.
        if (in >> connection >> name && name == command) connections.push_back(connection);
    }
    return connections;
}

std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
