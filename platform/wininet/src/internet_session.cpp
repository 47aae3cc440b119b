/*
 * CInternetSession validates its access type and proxy and fills the SessionSettings that its FTP
 * connections share. It then hands out CFtpConnection objects built from that session. SetOption
 * changes the timeouts in those shared settings. Cancel and Close only set atomic flags in them.
 * Errors at construction are thrown as CInternetException. Errors from SetOption go to the
 * thread's last error.
 */
#include <curl/curl.h>
#include <kernel/error.h>
#include <kernel/module.h>
#include <wininet/ftp_connection.h>
#include <wininet/internet_exception.h>
#include <wininet/internet_session.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "session_settings.h"
#include "utf8.h"

namespace {

// Searches the protocol names of the libcurl in use for "ftp". A null version info or list counts
// as no ftp.
bool LibraryHasFtp() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    for (auto* p = info ? info->protocols : nullptr; p && *p; ++p) {
        if (std::strcmp(*p, "ftp") == 0) return true;
    }
    return false;
}

// Gives the executable's file name after its last "/", or "" when the module path can't be read.
std::wstring ExecutableName() {
    wchar_t path[MAX_PATH] = {};
    if (GetModuleFileNameW(nullptr, path, MAX_PATH) == 0) return L"";
    const wchar_t* slash = std::wcsrchr(path, L'/');
    return slash ? slash + 1 : path;
}

// The platform lists bypassed hosts separated by ";" or blanks; libcurl
// wants commas. "<local>" (names without a dot) has no libcurl form and is
// read as the loopback names.
std::string BypassList(const std::string& bypass) {
    std::string out;
    std::string item;
    auto flush = [&] {
        if (item.empty()) return;
        if (item == "<local>") item = "localhost,127.0.0.1,::1";
        if (!out.empty()) out += ',';
        out += item;
        item.clear();
    };
    for (char c : bypass) {
        if (c == ';' || c == ' ' || c == '\t' || c == ',') {
            flush();
        } else {
            item += c;
        }
    }
    flush();
    return out;
}

// NETDIAG_FTP_STALL_SECONDS shortens the stall guard, so that end-to-end
// runs can show a stalled server without waiting a minute.
DWORD StallGuardMs() {
    // Only a whole number from 1 to 3600 is used: "5" gives 5000 ms. Unset, empty, "0", "5s" or
    // "7200" all give the 60000 ms default.
    const char* text = std::getenv("NETDIAG_FTP_STALL_SECONDS");
    if (!text || !*text) return 60000;
    char* end = nullptr;
    const long seconds = std::strtol(text, &end, 10);
    if (*end != '\0' || seconds <= 0 || seconds > 3600) return 60000;
    return static_cast<DWORD>(seconds * 1000);
}

}  // namespace

CInternetSession::CInternetSession(LPCWSTR agent, DWORD_PTR context, DWORD accessType,
                                   LPCWSTR proxyName, LPCWSTR proxyBypass, DWORD /*flags*/)
    : m_dwContext(context), m_settings(std::make_shared<wininet::SessionSettings>()) {
    // Only the preconfigured, direct and proxy types are accepted; any other value, such as 7,
    // throws ERROR_INVALID_PARAMETER.
    if (accessType != INTERNET_OPEN_TYPE_PRECONFIG && accessType != INTERNET_OPEN_TYPE_DIRECT &&
        accessType != INTERNET_OPEN_TYPE_PROXY) {
        throw CInternetException(ERROR_INVALID_PARAMETER, context);
    }
    if (accessType == INTERNET_OPEN_TYPE_PROXY && (!proxyName || !*proxyName)) {
        throw CInternetException(ERROR_INVALID_PARAMETER, context);
    }
    if (!LibraryHasFtp()) throw CInternetException(ERROR_INTERNET_UNRECOGNIZED_SCHEME, context);
    auto& s = *m_settings;
    // A null or empty agent falls back to the executable's name.
    s.agent = wininet::Utf8FromWide(agent && *agent ? agent : ExecutableName().c_str());
    s.accessType = accessType;
    // Proxy and bypass list are filled only for the proxy type; the other types leave them empty.
    if (accessType == INTERNET_OPEN_TYPE_PROXY) {
        s.proxy = wininet::Utf8FromWide(proxyName);
        s.proxyBypass = BypassList(wininet::Utf8FromWide(proxyBypass));
    }
    // Send and receive guards both start from StallGuardMs; a later SetOption replaces either one.
    s.sendTimeoutMs = s.receiveTimeoutMs = StallGuardMs();
    // Records the epoch now, so an InternetCancelAllOperations made before this point does not
    // count against this session.
    s.cancelEpoch = wininet::CurrentCancelEpoch();
}

CInternetSession::~CInternetSession() { Close(); }

CFtpConnection* CInternetSession::GetFtpConnection(LPCWSTR server, LPCWSTR userName,
                                                   LPCWSTR password, INTERNET_PORT port,
                                                   BOOL passive) {
    // The caller owns the returned connection. A failure to connect reaches the caller as a
    // CInternetException from this call.
    return new CFtpConnection(this, server, userName, password, port, passive);
}

// Values are milliseconds and are stored as given. An unknown option fails through the thread's
// last error rather than by throwing.
BOOL CInternetSession::SetOption(DWORD option, DWORD value, DWORD /*flags*/) {
    switch (option) {
        case INTERNET_OPTION_CONNECT_TIMEOUT:
            m_settings->connectTimeoutMs = value;
            return TRUE;
        case INTERNET_OPTION_SEND_TIMEOUT:
            m_settings->sendTimeoutMs = value;
            return TRUE;
        case INTERNET_OPTION_RECEIVE_TIMEOUT:
            m_settings->receiveTimeoutMs = value;
            return TRUE;
        default:
            SetLastError(ERROR_INTERNET_INVALID_OPTION);
            return FALSE;
    }
}

// Only sets the atomic flag, so another thread may call it while a transfer runs.
void CInternetSession::Cancel() { m_settings->cancelled = true; }

// Marks the shared settings closed; connections already handed out are not closed here.
void CInternetSession::Close() { m_settings->closed = true; }
