#include "diag_app.h"

#include <browser/web_browser.h>
#include <com/activation.h>
#include <curl_global.h>
#include <kernel/kernel.h>
#include <kernel/utf8.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "component_file.h"
#include "diag_dlg.h"

namespace {

constexpr WORD kComponentResourceId = 132;
using RegisterFn = HRESULT (*)();

// What the user runs by hand when the component could not register itself:
// the command and one zero byte, no line end.
void WriteFallbackScript() {
    FILE* script = std::fopen("注册.bat", "wb");
    if (!script) return;
    static const char kScript[] = "regsvr32 http.dll";  // 17 characters and the zero: 18 bytes
    if (std::fwrite(kScript, 1, sizeof kScript, script) != 0)
        MessageBoxW(nullptr, L"注册组件失败，请手动注册", L"注册失败", MB_OK);
    std::fflush(script);
    std::fclose(script);
}

void CallExport(HMODULE module, const char* name) {
    if (auto fn = reinterpret_cast<RegisterFn>(GetProcAddress(module, name))) fn();
}

}  // namespace

BEGIN_MESSAGE_MAP(CDiagApp, CWinApp)
ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CDiagApp::CDiagApp() : CWinApp(nullptr) {}

BOOL CDiagApp::InitInstance() {
    INITCOMMONCONTROLSEX controls{8, 255};
    InitCommonControlsEx(&controls);
    CWinApp::InitInstance();
    AfxEnableControlContainer();
    // The hidden browser of the dialog is a class of our own.
    browser::RegisterWebBrowserClass();
    CoInitialize(nullptr);

    HRSRC resource = FindResourceW(m_hInstance, MAKEINTRESOURCEW(kComponentResourceId), L"binary");
    if (!resource) return FALSE;
    const DWORD size = SizeofResource(m_hInstance, resource);
    const void* bytes = LockResource(LoadResource(m_hInstance, resource));
    if (!bytes) return FALSE;

    const std::wstring path = ComponentPath();
    WriteComponentFile(path, bytes, size);  // a copy already there is used as it is
    HMODULE component = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!component) return FALSE;

    if (auto registerServer =
            reinterpret_cast<RegisterFn>(GetProcAddress(component, "DllRegisterServer"))) {
        if (FAILED(registerServer())) WriteFallbackScript();
    }

    CurlGlobal::Get();
    {
        CDiagDlg dlg;
        m_pMainWnd = &dlg;
        dlg.DoModal();
        m_pMainWnd = nullptr;
        // The dialog goes before the component is unloaded: it may still hold
        // the monitor (Esc ends the dialog without its close handler).
    }

    CallExport(component, "DllUnregisterServer");
    CallExport(component, "DllCanUnloadNow");
    FreeLibrary(component);
    CurlGlobal::Destroy();

    if (::unlink(utf8::FromWide(path).c_str()) != 0) {
        SetLastError(Win32ErrorFromErrno(errno));
        LPWSTR message = nullptr;
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                           FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, GetLastError(), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                       reinterpret_cast<LPWSTR>(&message), 0, nullptr);
        OutputDebugStringW(message ? message : L"http.dll could not be deleted");
        LocalFree(message);
    }
    return FALSE;
}

int CDiagApp::ExitInstance() {
    CoUninitialize();
    return CWinApp::ExitInstance();
}
