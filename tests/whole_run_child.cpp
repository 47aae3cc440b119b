/*
 * Runs the program once in a process of its own and reports what happened. The parent side builds
 * the child's command line, starts it with extra environment variables and its output sent to a
 * log, waits for it with a deadline, and reads the outcome file back into a map. The child side,
 * Child.WholeRun, writes "key\tvalue" lines into the file named by kOutcomeVariable and flushes
 * each one, so a child that dies midway still leaves every key it reached. Describe turns a wait
 * status into words for failure messages.
 */
#include "whole_run_child.h"

#include <com/activation.h>
#include <com/registry.h>
#include <component_file.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <kernel/utf8.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "app_fixture.h"

extern char** environ;

namespace robusttest {

namespace fs = std::filesystem;

// /proc/self/exe names the running executable, so the child is this same test binary wherever it
// was started from.
std::vector<std::string> ChildCommand() {
    return {fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=Child.WholeRun"};
}

pid_t StartProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                   const fs::path& log) {
    // Everything the child needs is prepared before fork: only async-signal-safe
    // calls between fork and exec.
    std::vector<std::string> env;
    // Each extra "NAME=value" first removes every entry beginning with "NAME=", so the child sees
    // only the added value for that name; for "A=1" the prefix is "A=", so a variable named "AB"
    // stays.
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (const auto& extra : extraEnv) {
        const std::string name = extra.substr(0, extra.find('=') + 1);
        std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
        env.push_back(extra);
    }
    // These pointers point into the strings held by env and argv, which stay alive until execve;
    // building them before fork keeps allocation out of the child.
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // O_CLOEXEC keeps this descriptor from passing through execve, while the dup2 copies on 1 and
    // 2 do not carry the flag; if open fails, the child writes to the parent's own outputs.
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    // The parent closes its copy of the log; the child keeps its own duplicates.
    if (out >= 0) ::close(out);
    return pid;
}

// Polls with WNOHANG every 10 ms instead of blocking, so the deadline can be checked; on timeout
// the child is killed and then reaped with a blocking wait, so no zombie is left.
int WaitProcess(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return status;
        // A waitpid error also returns -1, which Describe reports the same way as a timeout.
        if (done < 0) return -1;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Splits each line at its first tab, so a value may itself contain tabs; lines without a tab are
// skipped, a repeated key keeps its last value, and a missing file gives an empty map.
Outcome ReadOutcome(const fs::path& path) {
    Outcome outcome;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const auto tab = line.find('\t');
        if (tab != std::string::npos) outcome[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return outcome;
}

std::string Describe(int status) {
    if (status == -1) return "did not end in time";
    if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("signal ") + ::strsignal(WTERMSIG(status));
    return "status " + std::to_string(status);
}

namespace {

using namespace apptest;
using namespace ui::automation;

// Line breaks and tabs would break the one-key-per-line outcome format, so they become spaces.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    return text;
}

std::string Narrow(const std::wstring& text) { return OneLine(ToUtf8(text)); }

// The component's server module as the registry names it; "none" when the
// class is not registered.
std::string RegisteredServer() {
    HKEY key = nullptr;
    const LONG status = RegOpenKeyExW(
        HKEY_CLASSES_ROOT, L"CLSID\\{D5DEA129-C130-4268-A3AB-14CED69E052D}\\InprocServer32", 0,
        KEY_READ, &key);
    // A missing key reads as "none"; any other error keeps its code so the parent can tell the two
    // apart.
    if (status != ERROR_SUCCESS)
        return status == ERROR_FILE_NOT_FOUND ? "none" : "error " + std::to_string(status);
    wchar_t value[1024] = {};
    DWORD size = sizeof value;
    const LONG read =
        RegQueryValueExW(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS) return "no server value";
    CLSID clsid;
    // Even when the server value is present, a programmatic id that no longer resolves is reported
    // instead of the path.
    if (FAILED(CLSIDFromProgID(L"HttpMonitor.HttpMon.1", &clsid))) return "no programmatic id";
    return Narrow(value);
}

// Returns the line at a zero-based index of CRLF-separated text: index 4 skips four "\r\n" and
// gives the fifth line; an index past the end gives an empty string.
std::string SummaryLine(const std::string& summary, int index) {
    std::size_t start = 0;
    for (int i = 0; i < index; ++i) {
        start = summary.find("\r\n", start);
        if (start == std::string::npos) return "";
        start += 2;
    }
    return summary.substr(start, summary.find("\r\n", start) - start);
}

TEST(Child, WholeRun) {
    const char* outcomePath = std::getenv(kOutcomeVariable);
    // Without the variable the test skips, so an ordinary run of the suite never starts a run
    // here.
    if (!outcomePath) GTEST_SKIP() << "a process of its own, started by the robustness tests";
    std::ofstream out(outcomePath, std::ios::app);
    auto put = [&](const std::string& key, const std::string& value) {
        out << key << '\t' << OneLine(value) << '\n' << std::flush;
    };
    // "started" is written first, so the parent can tell a child that never reached the test from
    // one that died during the run.
    put("started", "1");
    ClearMessageBoxLog();
    const int threadsBefore = ThreadCount();
    bool finished = false;
    DialogView view;
    // Stays "not looked at" when the dialog callback never ran.
    std::string registered = "not looked at";
    // Runs go without a play address unless one is asked for.
    const char* addressText = std::getenv(kAddressVariable);
    const std::wstring address = addressText ? utf8::ToWide(addressText) : std::wstring();
    RunApplication([&](HWND dialog) {
        registered = RegisteredServer();
        // Without a public address no run starts, so finished stays false and view keeps its
        // defaults.
        if (!WaitForPublicAddress(dialog)) return;
        StartRun(dialog, address.empty() ? std::nullopt : std::optional<std::wstring>(address));
        finished = WaitForFinish(dialog, 100s);
        view = Look(dialog);
    });
    put("finished", finished ? "1" : "0");
    put("registered", registered);
    put("component", Narrow(ComponentPath()));
    put("registeredAfter", RegisteredServer());
    put("componentLeft", fs::exists(fs::path(Narrow(ComponentPath()))) ? "1" : "0");
    std::string rows;
    // Each cell is followed by "/" and each row by a space, so the whole table fits on one outcome
    // line.
    for (const auto& row : view.rows) {
        for (const auto& cell : row) rows += Narrow(cell) + "/";
        rows += " ";
    }
    put("rows", rows);
    put("tip", Narrow(view.tip));
    std::string boxes;
    for (const auto& box : MessageBoxLog())
        boxes += Narrow(box.caption) + ": " + Narrow(box.text) + ";";
    put("boxes", boxes);
    put("reportName", Narrow(view.reportName));
    put("reportPath", Narrow(view.reportPath));
    put("localReportKept", fs::exists(fs::path(ToUtf8(view.reportPath))) ? "1" : "0");
    const char* home = std::getenv("HOME");
    // Without HOME the path points to a folder that does not exist, so no summary is found and
    // "summary" is written as 0.
    const std::string summary = ReadBytes(fs::path(home ? home : "/nonexistent") / "Desktop" /
                                          (ToUtf8(view.reportName) + ".txt"));
    put("summary", summary.empty() ? "0" : "1");
    // Lines at index 4 and 5 are converted from GBK before being written as UTF-8.
    put("summary5", Narrow(FromGbk(SummaryLine(summary, 4))));
    put("summary6", Narrow(FromGbk(SummaryLine(summary, 5))));
    put("threadsBefore", std::to_string(threadsBefore));
    // GLib's worker threads ("gmain", "gdbus") start with the first D-Bus
    // call (showing a kept report in the file manager) and serve the whole
    // process: they are not a run's.
    int threadsAfter = 0;
    std::string names;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        // comm ends with a newline, which OneLine turns into a space; this is why the names
        // compared below end in a space.
        const std::string name = OneLine(ReadBytes(task.path() / "comm"));
        names += name + ",";
        if (name != "gmain " && name != "gdbus ") ++threadsAfter;
    }
    put("threadsAfter", std::to_string(threadsAfter));
    put("threadNames", names);
    // "done" comes last, so its absence means the child ended before writing every key.
    put("done", "1");
}

}  // namespace
}  // namespace robusttest
