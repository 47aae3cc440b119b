// ActiveX hosting: a host window with a view and a content window inside,
// and the control object from the installed factory.
#include <kernel/error.h>
#include <ui/activex.h>

#include <mutex>

#include "activex_default.h"
#include "core.h"

namespace ui {
namespace {

// The factory and release functions can be swapped for the whole process under one mutex. Each use
// reads the current function under the lock and then calls it with the lock released, so a factory
// that creates windows or calls back into this code does not block on the mutex. HostActiveX
// builds a view and a content child the size of the host and asks the factory for the control
// object. It stores that object on the host's record. ReleaseHosted later passes the object to
// whichever release function is current at that time.
std::mutex mutex;
ActiveXFactory factory = &CreateHostedControl;
ActiveXRelease release = &ReleaseHostedControl;

}  // namespace

void SetActiveXFactory(ActiveXFactory create, ActiveXRelease rel) {
    std::lock_guard lock(mutex);
    // A null factory restores both defaults. A non-null factory is paired with the given release,
    // which may be null; ReleaseHosted then drops the object without calling anything.
    factory = create ? create : &CreateHostedControl;
    release = create ? rel : &ReleaseHostedControl;
}

HWND CreateControlWindow(HWND parent) {
    HWND made = nullptr;
    // OnUi runs the lambda on the user-interface thread and waits for it. For a parent that is not
    // live, it returns 0 without running the lambda, so made stays null.
    core::OnUi(parent, [&]() -> LRESULT {
        if (core::Find(parent))
            made = core::CreateWindowRecord(core::Kind::View, parent, L"ControlFrame", 0, L"",
                                            WS_CHILD, 0, RECT{0, 0, 0, 0});
        return 0;
    });
    return made;
}

namespace core {

void HostActiveX(HWND host, const std::wstring& classId) {
    Window* w = Find(host);
    if (!w) return;
    // The inner rect is the host's size placed at origin zero: a host at (10,20,210,120) gives
    // (0,0,200,100).
    RECT inner{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    DWORD style = WS_CHILD | WS_VISIBLE;
    HWND view = CreateWindowRecord(Kind::View, host, L"ControlView", 0, L"", style, 0, inner);
    HWND content = CreateWindowRecord(Kind::View, view, L"ControlContent", 0, L"", style, 0, inner);
    ActiveXFactory create;
    {
        std::lock_guard lock(mutex);
        create = factory;
    }
    void* unknown = create ? create(classId.c_str(), host, content) : nullptr;
    if (create && !unknown)
        OutputDebugStringW(
            (L"ActiveX control " + classId + L" not created; the host stays empty").c_str());
    // The host is looked up again because the factory may have destroyed it. If the host is gone,
    // the object is stored nowhere.
    if ((w = Find(host))) w->unknown = unknown;
}

void ReleaseHosted(Window& w) {
    if (!w.unknown) return;
    ActiveXRelease rel;
    {
        std::lock_guard lock(mutex);
        rel = release;
    }
    void* unknown = w.unknown;
    // The field is cleared before the release call, so a release that reaches ReleaseHosted again
    // for the same record finds nothing to release.
    w.unknown = nullptr;
    if (rel) rel(unknown);
}

}  // namespace core
}  // namespace ui
