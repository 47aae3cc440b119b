// An internet session: the settings (proxy, timeouts) that its connections
// share, and the means to abort their transfers.
#pragma once

#include <kernel/types.h>
#include <wininet/inet_types.h>

#include <memory>

class CFtpConnection;
namespace wininet {
struct SessionSettings;
}

class CInternetSession {
public:
    // Opens the session; throws CInternetException when it cannot be opened
    // (an unknown access type, a proxy access without a proxy name, no FTP
    // support in the transfer library, out of memory). A null agent takes
    // the executable's name.
    explicit CInternetSession(LPCWSTR agent = nullptr, DWORD_PTR context = 1,
                              DWORD accessType = INTERNET_OPEN_TYPE_PRECONFIG,
                              LPCWSTR proxyName = nullptr, LPCWSTR proxyBypass = nullptr,
                              DWORD flags = 0);
    ~CInternetSession();
    CInternetSession(const CInternetSession&) = delete;
    CInternetSession& operator=(const CInternetSession&) = delete;

    // Connects and logs in at once; throws CInternetException on failure
    // (ERROR_INTERNET_NAME_NOT_RESOLVED, _CANNOT_CONNECT, _LOGIN_FAILURE,
    // _TIMEOUT, ...). The caller deletes the connection. A null user logs in
    // anonymously. Port 0 means 21.
    CFtpConnection* GetFtpConnection(LPCWSTR server, LPCWSTR userName = nullptr,
                                     LPCWSTR password = nullptr,
                                     INTERNET_PORT port = INTERNET_DEFAULT_FTP_PORT,
                                     BOOL passive = TRUE);

    // INTERNET_OPTION_CONNECT_TIMEOUT, _SEND_TIMEOUT, _RECEIVE_TIMEOUT (ms);
    // applies to connections made afterwards. FALSE (ERROR_INTERNET_INVALID_OPTION)
    // for other options.
    BOOL SetOption(DWORD option, DWORD value, DWORD flags = 0);

    // Aborts the transfers of this session's connections; safe from any
    // thread. Their operations fail with ERROR_INTERNET_OPERATION_CANCELLED.
    void Cancel();

    // Later connects throw; connections already made keep working.
    void Close();

    DWORD_PTR GetContext() const { return m_dwContext; }

private:
    friend class CFtpConnection;  // takes the settings and the cancel flag
    DWORD_PTR m_dwContext;
    std::shared_ptr<wininet::SessionSettings> m_settings;
};
