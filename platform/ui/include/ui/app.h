// The application object: one global CWinApp-derived instance; the
// program's main() calls AfxWinMain(), which runs InitInstance and then either
// the message loop (InitInstance returned TRUE) or ExitInstance.
#pragma once

#include <ui/wnd.h>

class CWinApp : public CCmdTarget {
public:
    explicit CWinApp(LPCWSTR appName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance();
    // Returns the process's exit code.
    virtual int ExitInstance();
    // Runs the loop until PostQuitMessage, then ExitInstance.
    virtual int Run();

    HICON LoadIcon(UINT id) const;
    void OnHelp() {}

    CWnd* m_pMainWnd = nullptr;
    HINSTANCE m_hInstance = nullptr;
    LPCWSTR m_pszAppName = nullptr;

    DECLARE_MESSAGE_MAP()
};

CWinApp* AfxGetApp();
// The application object's name, else the executable's file name without
// its folder and extension.
LPCWSTR AfxGetAppName();
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
// ActiveX controls in templates are always hosted; accepted for the call.
void AfxEnableControlContainer();
void PostQuitMessage(int exitCode);
// Picks the mode (ui/mode.h), then runs the application object.
int AfxWinMain(int argc, char** argv);
