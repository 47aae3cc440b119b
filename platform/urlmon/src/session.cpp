#include <urlmon/session.h>

HRESULT CoInternetGetSession(DWORD, IInternetSession** session, DWORD) {
    if (session) *session = nullptr;
    return E_NOTIMPL;
}
