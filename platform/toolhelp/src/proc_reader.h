// What a snapshot keeps of /proc.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace toolhelp {

struct ProcessRecord {
    pid_t pid = 0;
    pid_t parent = 0;
    unsigned threads = 0;
    std::string exeFile;  // UTF-8 bytes as the file system has them
};

struct ModuleRecord {
    std::string path;
    std::uintptr_t base = 0;
    std::uintptr_t end = 0;
};

// Every process that still exists while /proc is read, by ascending id.
std::vector<ProcessRecord> ReadProcesses();

// The modules of `pid`: its executable first. Returns 0 or the platform's
// error number (ERROR_INVALID_PARAMETER: no such process; ERROR_ACCESS_DENIED).
// A process without executable gives 0 and no modules.
unsigned long ReadModules(pid_t pid, std::vector<ModuleRecord>* modules);

}  // namespace toolhelp
