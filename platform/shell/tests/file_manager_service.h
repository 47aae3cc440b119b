// A file manager for tests: owns org.freedesktop.FileManager1 on a session
// bus and appends each ShowItems call to a log, one line per call with the
// URIs separated by tabs. Standard types only: GLib stays in its source.
#pragma once

#include <memory>
#include <string>

namespace shelltest {

class FileManagerService {
public:
    FileManagerService(const std::string& busAddress, const std::string& logPath);
    ~FileManagerService();
    FileManagerService(const FileManagerService&) = delete;
    FileManagerService& operator=(const FileManagerService&) = delete;
    // True once the name is owned and calls are answered.
    bool Ready() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace shelltest
