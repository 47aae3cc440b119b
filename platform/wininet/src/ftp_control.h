// One libcurl easy handle (in a multi handle of its own) per FTP connection.
// The multi handle keeps the control connection alive between operations, so log-in happens once
// and every later command (CWD, STOR, DELE) travels over the same connection; libcurl logs in again
// by itself only when the server has dropped it.
#pragma once

#include <curl/curl.h>
#include <kernel/types.h>

#include <memory>
#include <string>

namespace wininet {

struct SessionSettings;

class FtpControl {
public:
    // Nothing is sent before Login.
    FtpControl(std::shared_ptr<SessionSettings> settings, const std::string& host, unsigned port,
               const std::string* user, const std::string* password, bool passive);
    ~FtpControl();
    FtpControl(const FtpControl&) = delete;
    FtpControl& operator=(const FtpControl&) = delete;

    // Each returns 0 or the platform error number; each leaves the server's
    // last reply as this thread's response info. Paths are resolved ones
    // (ftp_path.h), UTF-8.
    DWORD Login();
    DWORD CheckFolder(const std::string& folder);
    DWORD Upload(const std::string& localPath, const std::string& remotePath, bool ascii);
    DWORD Delete(const std::string& remotePath);
    // Sends QUIT; later operations fail with ERROR_INVALID_HANDLE.
    void Close();

private:
    struct UploadSource;
    DWORD Perform(const std::string& urlPath);
    CURLcode RunTransfer();
    void OnReplyLine(const char* data, size_t size);
    static size_t HeaderCallback(char* data, size_t size, size_t count, void* self);
    static int ProgressCallback(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    static size_t ReadCallback(char* buffer, size_t size, size_t count, void* upload);

    std::shared_ptr<SessionSettings> settings_;
    CURLM* multi_ = nullptr;  // owns the control connection between operations
    CURL* curl_ = nullptr;
    std::string base_;       // "ftp://host:port/"
    std::string reply_;      // lines of the reply being received
    std::string lastReply_;  // the last complete reply
    long lastCode_ = 0;
};

}  // namespace wininet
