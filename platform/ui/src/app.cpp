// The application object and the program's entry.
#include <kernel/module.h>
#include <kernel/resource.h>
#include <ui/app.h>
#include <ui/mode.h>

#include <string>

#include "core.h"

namespace {

// Constructing a CWinApp makes it the current application. Destroying it clears the slot only
// while it is still the current one. AfxWinMain starts the user-interface core, then calls
// InitInstance and, on success, Run. Run's loop lasts until a quit is posted, and a non-zero quit
// code takes precedence over ExitInstance's result.
CWinApp* theApp = nullptr;

}  // namespace

CWinApp::CWinApp(LPCWSTR appName) : m_pszAppName(appName) { theApp = this; }

CWinApp::~CWinApp() {
    if (theApp == this) theApp = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() { return 0; }

int CWinApp::Run() {
    ui::core::RunLoop([] { return false; });
    int code = 0;
    ui::core::QuitRequested(&code);
    int exitCode = ExitInstance();
    return code != 0 ? code : exitCode;
}

HICON CWinApp::LoadIcon(UINT id) const { return LoadIconW(m_hInstance, MAKEINTRESOURCEW(id)); }

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CWinApp* AfxGetApp() { return theApp; }

LPCWSTR AfxGetAppName() {
    if (theApp && theApp->m_pszAppName) return theApp->m_pszAppName;
    // With no app name set, the executable's base name is computed once. For example,
    // "/opt/x/tool.bin" gives "tool", while ".cfg" stays ".cfg" because a dot at position 0 is
    // kept.
    static const std::wstring name = [] {
        wchar_t path[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring p = path;
        size_t slash = p.find_last_of(L'/');
        if (slash != std::wstring::npos) p = p.substr(slash + 1);
        size_t dot = p.find_last_of(L'.');
        if (dot != std::wstring::npos && dot > 0) p = p.substr(0, dot);
        return p;
    }();
    return name.c_str();
}

CWnd* AfxGetMainWnd() { return theApp ? theApp->m_pMainWnd : nullptr; }

HINSTANCE AfxGetInstanceHandle() { return nullptr; }

HINSTANCE AfxGetResourceHandle() { return nullptr; }

void AfxEnableControlContainer() {}

int AfxWinMain(int, char**) {
    ui::GetMode();
    ui::core::EnsureStarted();
    CWinApp* app = AfxGetApp();
    if (!app) return 1;
    // When InitInstance fails, the loop never runs and ExitInstance's result becomes the exit
    // code.
    if (!app->InitInstance()) return app->ExitInstance();
    return app->Run();
}
