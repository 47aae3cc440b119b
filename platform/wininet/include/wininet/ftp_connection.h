// One FTP control connection, logged in; its commands all travel over it.
#pragma once

#include <kernel/types.h>
#include <wininet/inet_types.h>

#include <memory>
#include <string>

class CInternetSession;
namespace wininet {
class FtpControl;
}

class CFtpConnection {
public:
    // Connects and logs in; throws CInternetException on failure. Usually
    // obtained through CInternetSession::GetFtpConnection.
    CFtpConnection(CInternetSession* session, LPCWSTR server, LPCWSTR userName = nullptr,
                   LPCWSTR password = nullptr, INTERNET_PORT port = INTERNET_DEFAULT_FTP_PORT,
                   BOOL passive = TRUE);
    ~CFtpConnection();
    CFtpConnection(const CFtpConnection&) = delete;
    CFtpConnection& operator=(const CFtpConnection&) = delete;

    // Remote names are relative to the current directory unless they start
    // with "/", and travel as UTF-8. On failure these return FALSE with the
    // last error set; for a command the server refused it is
    // ERROR_INTERNET_EXTENDED_ERROR and InternetGetLastResponseInfoW gives
    // the server's reply.
    BOOL PutFile(LPCWSTR localFile, LPCWSTR remoteFile, DWORD flags = FTP_TRANSFER_TYPE_BINARY,
                 DWORD_PTR context = 1);
    BOOL Remove(LPCWSTR fileName);
    // The server must know the folder; the connection then resolves later
    // names in it.
    BOOL SetCurrentDirectory(LPCWSTR directory);
    // Sends QUIT and closes the control connection; later calls fail with
    // ERROR_INVALID_HANDLE.
    void Close();

private:
    std::unique_ptr<wininet::FtpControl> m_control;
    std::string m_cwd;  // UTF-8, as accepted by the server; "" = log-in folder
};
