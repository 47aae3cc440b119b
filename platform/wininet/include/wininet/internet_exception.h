// The exception that the framework's internet classes throw where a
// constructor or a connect cannot return a failure code.
#pragma once

#include <kernel/types.h>

class CInternetException {
public:
    explicit CInternetException(DWORD error, DWORD_PTR context = 1)
        : m_dwError(error), m_dwContext(context) {}

    // The error's text from the system's message table; for
    // ERROR_INTERNET_EXTENDED_ERROR the server's reply follows. Cut to
    // maxChars (terminating zero included). FALSE when no text is known.
    BOOL GetErrorMessage(LPWSTR text, UINT maxChars, UINT* helpContext = nullptr) const;

    DWORD m_dwError;
    DWORD_PTR m_dwContext;
};
