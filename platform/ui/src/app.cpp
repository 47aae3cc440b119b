// The application object and the program's entry.
#include <kernel/resource.h>
#include <ui/app.h>
#include <ui/mode.h>

#include "core.h"

namespace {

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

CWnd* AfxGetMainWnd() { return theApp ? theApp->m_pMainWnd : nullptr; }

HINSTANCE AfxGetInstanceHandle() { return nullptr; }

HINSTANCE AfxGetResourceHandle() { return nullptr; }

void AfxEnableControlContainer() {}

int AfxWinMain(int, char**) {
    ui::GetMode();
    ui::core::EnsureStarted();
    CWinApp* app = AfxGetApp();
    if (!app) return 1;
    if (!app->InitInstance()) return app->ExitInstance();
    return app->Run();
}
