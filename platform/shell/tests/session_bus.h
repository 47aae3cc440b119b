// A private session bus for tests.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace shelltest {

// A child process whose first output line is read with a deadline; it is
// killed when the object goes.
class ChildProcess {
public:
    // `errors` receives the child's standard error (empty: inherited).
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                 const std::filesystem::path& errors = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Empty when the child printed nothing within the deadline.
    const std::string& FirstLine() const { return firstLine_; }

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string firstLine_;
};

// dbus-daemon with a configuration of our own: no service activation, so
// nothing of the machine's answers on it.
class PrivateSessionBus {
public:
    explicit PrivateSessionBus(const std::filesystem::path& folder);
    const std::string& Address() const { return daemon_.FirstLine(); }

private:
    static std::vector<std::string> Command(const std::filesystem::path& folder);
    ChildProcess daemon_;
};

// Lines of a log file written by a helper; waits until at least `count`
// lines are there or the deadline passes.
std::vector<std::string> ReadLines(const std::filesystem::path& log, std::size_t count,
                                   int timeoutMs);

}  // namespace shelltest
