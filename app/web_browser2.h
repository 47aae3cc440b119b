// The hosted browser control (control 1005), driven through its dispatch
// interface by dispatch ids.
#pragma once

#include <com/variant.h>
#include <ui/wnd.h>

class CWebBrowser2 : public CWnd {
public:
    // Dispatch id 104; the four optional arguments may be null.
    void Navigate(LPCWSTR url, VARIANT* flags, VARIANT* targetFrameName, VARIANT* postData,
                  VARIANT* headers);
};
