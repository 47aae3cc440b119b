/*
 * Implements the FTP connection's public calls on top of a logged-in FtpControl. Each call checks
 * that the control still exists, converts its wide-string names to UTF-8, checks them, resolves
 * them against the folder kept in m_cwd and hands the full path to the control. Failures come back
 * as FALSE with the last error set; only the constructor throws CInternetException. Close, also
 * run by the destructor, drops the control, after which every call fails with
 * ERROR_INVALID_HANDLE.
 */
#include <kernel/error.h>
#include <wininet/ftp_connection.h>
#include <wininet/internet_exception.h>
#include <wininet/internet_session.h>

#include "ftp_control.h"
#include "ftp_path.h"
#include "last_response.h"
#include "session_settings.h"
#include "utf8.h"

namespace {

// Sets the thread's last error and returns FALSE, so each failure path is a single return.
BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

}  // namespace

CFtpConnection::CFtpConnection(CInternetSession* session, LPCWSTR server, LPCWSTR userName,
                               LPCWSTR password, INTERNET_PORT port, BOOL passive) {
    // With no session the exception still carries a context, 1.
    const DWORD_PTR context = session ? session->GetContext() : 1;
    if (!session || !server || !*server) throw CInternetException(ERROR_INVALID_PARAMETER, context);
    if (session->m_settings->closed) throw CInternetException(ERROR_INVALID_HANDLE, context);
    const std::string host = wininet::Utf8FromWide(server);
    const std::string user = wininet::Utf8FromWide(userName);
    const std::string pass = wininet::Utf8FromWide(password);
    // Besides the general name check, a host containing '/', '@' or a space is refused as an
    // invalid URL.
    if (!wininet::IsSafeRemoteName(host) || host.find_first_of("/@ ") != std::string::npos) {
        throw CInternetException(ERROR_INTERNET_INVALID_URL, context);
    }
    // Port 0 becomes 21; credentials are passed only when a user name is given, so a password
    // without a user is ignored.
    m_control = std::make_unique<wininet::FtpControl>(
        session->m_settings, host, port ? port : INTERNET_DEFAULT_FTP_PORT,
        userName ? &user : nullptr, userName ? &pass : nullptr, passive != FALSE);
    const DWORD error = m_control->Login();
    if (error != ERROR_SUCCESS) {
        // The control is dropped before throwing, so nothing of the failed connection is kept.
        m_control.reset();
        SetLastError(error);
        throw CInternetException(error, context);
    }
}

CFtpConnection::~CFtpConnection() { Close(); }

void CFtpConnection::Close() {
    // A second Close finds no control and does nothing.
    if (m_control) m_control->Close();
    m_control.reset();
}

BOOL CFtpConnection::PutFile(LPCWSTR localFile, LPCWSTR remoteFile, DWORD flags,
                             DWORD_PTR /*context*/) {
    if (!m_control) return Fail(ERROR_INVALID_HANDLE);
    if (!localFile || !*localFile || !remoteFile || !*remoteFile) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    const std::string remote = wininet::Utf8FromWide(remoteFile);
    if (!wininet::IsSafeRemoteName(remote)) return Fail(ERROR_INVALID_NAME);
    const std::string path = wininet::ResolveRemotePath(m_cwd, remote);
    // A path whose last part is empty, such as one ending in '/', names no file and is refused.
    if (wininet::SplitRemotePath(path).second.empty()) return Fail(ERROR_INVALID_NAME);
    // Only the low two bits pick the transfer type; ASCII only when they equal 1, anything else is
    // binary.
    const bool ascii = (flags & 3) == FTP_TRANSFER_TYPE_ASCII;
    const DWORD error = m_control->Upload(wininet::Utf8FromWide(localFile), path, ascii);
    return error == ERROR_SUCCESS ? TRUE : Fail(error);
}

BOOL CFtpConnection::Remove(LPCWSTR fileName) {
    if (!m_control) return Fail(ERROR_INVALID_HANDLE);
    if (!fileName || !*fileName) return Fail(ERROR_INVALID_PARAMETER);
    const std::string name = wininet::Utf8FromWide(fileName);
    if (!wininet::IsSafeRemoteName(name)) return Fail(ERROR_INVALID_NAME);
    const std::string path = wininet::ResolveRemotePath(m_cwd, name);
    if (wininet::SplitRemotePath(path).second.empty()) return Fail(ERROR_INVALID_NAME);
    const DWORD error = m_control->Delete(path);
    return error == ERROR_SUCCESS ? TRUE : Fail(error);
}

BOOL CFtpConnection::SetCurrentDirectory(LPCWSTR directory) {
    if (!m_control) return Fail(ERROR_INVALID_HANDLE);
    if (!directory || !*directory) return Fail(ERROR_INVALID_PARAMETER);
    const std::string name = wininet::Utf8FromWide(directory);
    if (!wininet::IsSafeRemoteName(name)) return Fail(ERROR_INVALID_NAME);
    // libcurl walks to each operation's folder from the log-in folder, so
    // the current folder is kept here, after the server has accepted it.
    const std::string path = wininet::ResolveRemotePath(m_cwd, name);
    const DWORD error = m_control->CheckFolder(path);
    if (error != ERROR_SUCCESS) return Fail(error);
    // m_cwd changes only after the server accepted the folder, so a failed change keeps the
    // previous one.
    m_cwd = path;
    return TRUE;
}
