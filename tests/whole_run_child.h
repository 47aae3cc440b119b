// Whole runs of the program in processes of their own, for the tests that
// kill a run, start it under a lab of its own or under resource limits. The
// child is this test executable itself, running Child.WholeRun: it makes one
// run (without a play address unless asked) and writes what it saw into an
// outcome file for the parent to judge.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace robusttest {

// Names the outcome file; the child test does nothing without it.
inline constexpr char kOutcomeVariable[] = "NETDIAG_CHILD_OUTCOME";
// A play address for the run (UTF-8); without it the run has none.
inline constexpr char kAddressVariable[] = "NETDIAG_CHILD_ADDRESS";

// This executable with the filter that runs the child.
std::vector<std::string> ChildCommand();

// Starts `argv` with this process's environment and `extraEnv` ("NAME=value")
// added; its output goes to `log`. Returns the process id (-1 on failure).
pid_t StartProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                   const std::filesystem::path& log);

// Waits for the process; kills it (SIGKILL) when the timeout passes first.
// Returns its wait status, or -1 when it had to be killed.
int WaitProcess(pid_t pid, std::chrono::milliseconds timeout);

// "key\tvalue" lines; a child that died early leaves some or none.
using Outcome = std::map<std::string, std::string>;
Outcome ReadOutcome(const std::filesystem::path& path);

std::string Describe(int status);

}  // namespace robusttest
