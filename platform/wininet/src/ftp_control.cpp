#include "ftp_control.h"

#include <kernel/error.h>
#include <sys/stat.h>
#include <wininet/curl_errors.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "ftp_path.h"
#include "last_response.h"
#include "session_settings.h"

namespace wininet {
namespace {

long SecondsOf(DWORD milliseconds) {
    return milliseconds == 0 ? 0 : static_cast<long>((milliseconds + 999) / 1000);
}

size_t DiscardBody(char*, size_t size, size_t count, void*) { return size * count; }

}  // namespace

struct FtpControl::UploadSource {
    FILE* file = nullptr;
    const SessionSettings* settings = nullptr;
    bool readFailed = false;
};

FtpControl::FtpControl(std::shared_ptr<SessionSettings> settings, const std::string& host,
                       unsigned port, const std::string* user, const std::string* password,
                       bool passive)
    : settings_(std::move(settings)) {
    // An address with colons is an IPv6 literal and needs its brackets.
    const bool literal6 = host.find(':') != std::string::npos && host.front() != '[';
    base_ = "ftp://" + (literal6 ? "[" + host + "]" : host) + ":" + std::to_string(port) + "/";

    multi_ = curl_multi_init();
    curl_ = multi_ ? curl_easy_init() : nullptr;
    if (!curl_) return;
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    if (user) curl_easy_setopt(curl_, CURLOPT_USERNAME, user->c_str());
    if (password) curl_easy_setopt(curl_, CURLOPT_PASSWORD, password->c_str());
    if (!passive) curl_easy_setopt(curl_, CURLOPT_FTPPORT, "-");
    // EPSV first, then PASV whose address is ignored: libcurl's defaults.
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(settings_->connectTimeoutMs));
    // The stall guard: an unanswered command (also the final reply of an
    // upload whose data connection was cut) and a data connection that moves
    // nothing both end the operation instead of hanging.
    curl_easy_setopt(curl_, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                     SecondsOf(settings_->receiveTimeoutMs));
    if (settings_->sendTimeoutMs) {
        curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, SecondsOf(settings_->sendTimeoutMs));
    }
    curl_easy_setopt(curl_, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, &FtpControl::HeaderCallback);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &DiscardBody);
    curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, &FtpControl::ProgressCallback);
    curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, this);
    if (!settings_->agent.empty())
        curl_easy_setopt(curl_, CURLOPT_USERAGENT, settings_->agent.c_str());
    // Preconfigured access leaves the proxy to libcurl, which reads the
    // usual proxy variables of the environment.
    if (settings_->accessType == 1) {
        curl_easy_setopt(curl_, CURLOPT_PROXY, "");
    } else if (settings_->accessType == 3) {
        curl_easy_setopt(curl_, CURLOPT_PROXY, settings_->proxy.c_str());
        if (!settings_->proxyBypass.empty()) {
            curl_easy_setopt(curl_, CURLOPT_NOPROXY, settings_->proxyBypass.c_str());
        }
    }
}

FtpControl::~FtpControl() { Close(); }

void FtpControl::Close() {
    // The multi handle holds the connection; closing it sends QUIT.
    if (multi_) curl_multi_cleanup(multi_);
    if (curl_) curl_easy_cleanup(curl_);
    multi_ = nullptr;
    curl_ = nullptr;
}

size_t FtpControl::HeaderCallback(char* data, size_t size, size_t count, void* self) {
    static_cast<FtpControl*>(self)->OnReplyLine(data, size * count);
    return size * count;
}

void FtpControl::OnReplyLine(const char* data, size_t size) {
    reply_.append(data, size);
    // A reply ends with the line "ddd text"; "ddd-text" lines continue it.
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (size >= 4 && isDigit(data[0]) && isDigit(data[1]) && isDigit(data[2]) && data[3] == ' ') {
        lastCode_ = (data[0] - '0') * 100 + (data[1] - '0') * 10 + (data[2] - '0');
        lastReply_ = std::move(reply_);
        reply_.clear();
        if (lastReply_.size() < 2 || lastReply_.compare(lastReply_.size() - 2, 2, "\r\n") != 0) {
            if (!lastReply_.empty() && lastReply_.back() == '\n') lastReply_.pop_back();
            lastReply_ += "\r\n";
        }
    }
}

int FtpControl::ProgressCallback(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<FtpControl*>(self)->settings_->Cancelled() ? 1 : 0;
}

size_t FtpControl::ReadCallback(char* buffer, size_t size, size_t count, void* data) {
    auto* upload = static_cast<UploadSource*>(data);
    if (upload->settings->Cancelled()) return CURL_READFUNC_ABORT;
    const size_t got = std::fread(buffer, size, count, upload->file);
    if (got < count && std::ferror(upload->file)) {
        upload->readFailed = true;
        return CURL_READFUNC_ABORT;
    }
    return got * size;
}

// Our own loop instead of curl_easy_perform: that one sleeps up to a second
// whenever libcurl forgets to wake itself (it does so between the EPSV reply
// and opening the data connection on a reused control connection), which
// cost a second per upload. Waits here are capped, so such a miss costs a
// few milliseconds.
CURLcode FtpControl::RunTransfer() {
    constexpr long kMaxWaitMs = 20;
    if (curl_multi_add_handle(multi_, curl_) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
    CURLcode result = CURLE_OK;
    for (int running = 1; running;) {
        if (curl_multi_perform(multi_, &running) != CURLM_OK) {
            result = CURLE_OUT_OF_MEMORY;
            break;
        }
        if (!running) break;
        long timeout = -1;
        curl_multi_timeout(multi_, &timeout);
        const long wait = timeout < 0 || timeout > kMaxWaitMs ? kMaxWaitMs : timeout;
        if (curl_multi_poll(multi_, nullptr, 0, static_cast<int>(wait), nullptr) != CURLM_OK) {
            result = CURLE_OUT_OF_MEMORY;
            break;
        }
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == curl_) {
            result = message->data.result;
        }
    }
    // The connection goes back to the multi handle's cache for the next
    // operation.
    curl_multi_remove_handle(multi_, curl_);
    return result;
}

DWORD FtpControl::Perform(const std::string& urlPath) {
    if (settings_->Cancelled()) {
        SetLastResponse(0, {});
        return ERROR_INTERNET_OPERATION_CANCELLED;
    }
    const std::string url = base_ + urlPath;
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    reply_.clear();
    lastReply_.clear();
    lastCode_ = 0;
    const CURLcode code = RunTransfer();
    SetLastResponse(lastCode_, lastReply_);
    return WinInetErrorFromCurl(code, lastCode_);
}

DWORD FtpControl::Login() {
    if (!curl_) return ERROR_NOT_ENOUGH_MEMORY;
    // A request without body on the start folder: connect, USER, PASS, PWD,
    // and the connection stays in the handle's cache for what follows.
    curl_easy_setopt(curl_, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
    return Perform("");
}

DWORD FtpControl::CheckFolder(const std::string& folder) {
    if (!curl_) return ERROR_INVALID_HANDLE;
    curl_easy_setopt(curl_, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
    return Perform(UrlPathOf(folder, true));
}

DWORD FtpControl::Delete(const std::string& remotePath) {
    if (!curl_) return ERROR_INVALID_HANDLE;
    auto [folder, name] = SplitRemotePath(remotePath);
    // Into the folder first, then DELE after it: a command sent before the
    // CWDs would run in whatever folder the reused connection was left in.
    const std::string command = "DELE " + name;
    curl_slist* commands = curl_slist_append(nullptr, command.c_str());
    if (!commands) return ERROR_NOT_ENOUGH_MEMORY;
    curl_easy_setopt(curl_, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl_, CURLOPT_POSTQUOTE, commands);
    const DWORD error = Perform(UrlPathOf(folder, true));
    curl_easy_setopt(curl_, CURLOPT_POSTQUOTE, nullptr);
    curl_slist_free_all(commands);
    return error;
}

DWORD FtpControl::Upload(const std::string& localPath, const std::string& remotePath, bool ascii) {
    if (!curl_) return ERROR_INVALID_HANDLE;
    FILE* file = std::fopen(localPath.c_str(), "rb");
    if (!file) return Win32ErrorFromErrno(errno);
    struct stat info {};
    if (fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode)) {
        const int err = S_ISDIR(info.st_mode) ? EACCES : errno;
        std::fclose(file);
        return Win32ErrorFromErrno(err);
    }
    // libcurl asks for its whole upload buffer at a time: read straight into
    // it, without stdio's own buffer in between.
    std::setvbuf(file, nullptr, _IONBF, 0);
    UploadSource upload{file, settings_.get(), false};
    curl_easy_setopt(curl_, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(curl_, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl_, CURLOPT_TRANSFERTEXT, ascii ? 1L : 0L);
    curl_easy_setopt(curl_, CURLOPT_READFUNCTION, &FtpControl::ReadCallback);
    curl_easy_setopt(curl_, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl_, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(info.st_size));
    DWORD error = Perform(UrlPathOf(remotePath, false));
    if (upload.readFailed) error = ERROR_READ_FAULT;
    curl_easy_setopt(curl_, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(curl_, CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(curl_, CURLOPT_READDATA, nullptr);
    curl_easy_setopt(curl_, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(-1));
    std::fclose(file);
    return error;
}

}  // namespace wininet
