/*
 * Starts dbus-daemon on a private configuration for tests and learns its address. ChildProcess
 * spawns a program with the current environment plus extras and its standard output on a pipe,
 * then reads one line from that pipe within ten seconds. PrivateSessionBus writes bus.conf into a
 * folder and runs the daemon, so that line is the bus address. ReadLines polls a log file written
 * by another process until enough lines appear.
 */
#include "session_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

extern char** environ;

namespace shelltest {
namespace {

namespace fs = std::filesystem;
constexpr int kStartTimeoutMs = 10000;

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& extraEnv, const fs::path& errors) {
    int pipeFds[2];
    // O_CLOEXEC keeps both pipe ends out of the child except through the dup2 onto stdout. If
    // pipe2 fails, pid_ and output_ stay -1 and FirstLine is empty.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    // Opened in the child; append mode keeps what earlier runs wrote.
    if (!errors.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    // The child's environment is a copy of this process's, with the extraEnv NAME=value strings
    // after it.
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp, args;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // posix_spawn takes arrays of char*, so argv is copied into strings whose buffers can be
    // handed out; both vectors live until the call returns.
    std::vector<std::string> argCopy = argv;
    for (auto& a : argCopy) args.push_back(a.data());
    args.push_back(nullptr);
    // args[0] is taken as a path, with no PATH search. On failure pid_ is -1, so the destructor
    // kills nothing.
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // Closing the write end here lets read return 0 once the child exits, ending the loop.
    close(pipeFds[1]);
    output_ = pipeFds[0];
    if (pid_ < 0) return;

    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    std::string line;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd fd{output_, POLLIN, 0};
        // Polls of 100 ms let the deadline be rechecked; a timeout or interrupted poll just loops.
        if (poll(&fd, 1, 100) <= 0) continue;
        char c = 0;
        // End of file or an error stops without a line: a partial line is dropped and FirstLine
        // stays empty.
        if (read(output_, &c, 1) != 1) break;
        if (c == '\n') {
            firstLine_ = line;
            break;
        }
        line += c;
    }
}

ChildProcess::~ChildProcess() {
    // SIGTERM and then waitpid, so the child is reaped before the pipe is closed.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    if (output_ >= 0) close(output_);
}

// The daemon's complaints (it cannot raise its file limit without privileges)
// go to a log beside the bus, read when it does not start.
PrivateSessionBus::PrivateSessionBus(const fs::path& folder)
    : daemon_(Command(folder), {}, folder / "dbus-daemon.log") {}

std::vector<std::string> PrivateSessionBus::Command(const fs::path& folder) {
    // listen unix:dir lets the daemon choose a socket name in folder, and --print-address=1 writes
    // the resulting address to fd 1, the pipe. The policy lets any connection own any name, so the
    // test service can claim FileManager1.
    const fs::path config = folder / "bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                             "Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n"
                             "  <type>session</type>\n"
                             "  <listen>unix:dir="
                          << folder.string()
                          << "</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n";
    return {"/usr/bin/dbus-daemon", "--config-file=" + config.string(), "--nofork",
            "--print-address=1"};
}

std::vector<std::string> ReadLines(const fs::path& log, std::size_t count, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::vector<std::string> lines;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        // The whole file is reread each round, and whatever is there at the deadline is returned,
        // so callers compare the count; with count 0 it returns after one read.
        if (lines.size() >= count || std::chrono::steady_clock::now() > deadline) return lines;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace shelltest
