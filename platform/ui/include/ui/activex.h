// ActiveX hosting. A template control of class "activex" names a class id;
// the dialog makes a host window for it with a first child (the control's
// view) that has a first child of its own (the content window, whose handle
// the program hands to others), then makes the control object: by default
// with the COM layer's CoCreateInstance of the class id (an object that
// offers IHostedControl, ui/activex_site.h, is told both windows). When no
// class answers, the host has no object (the windows are still made); the
// program registers its classes at start-up, and tests that want a control
// without them register their own class or factory.
// CWnd::GetControlUnknown() returns the object as an IUnknown*.
#pragma once

#include <ui/types.h>

#include <string>

namespace ui {

// Returns an IUnknown* (AddRef'ed, released by the layer with the release
// function when the host window is destroyed) or null. `content` is the
// content window the control draws into.
using ActiveXFactory = void* (*)(const wchar_t* classId, HWND host, HWND content);
using ActiveXRelease = void (*)(void* unknown);
// Replaces the default factory (null restores it); mostly for tests.
void SetActiveXFactory(ActiveXFactory create, ActiveXRelease release);

// A plain child window under `parent` (live) for a hosted control's own
// parts, such as a browser's frames: no size, not shown, gone with
// DestroyWindow or with its parent. Any thread; null when `parent` is not live.
HWND CreateControlWindow(HWND parent);

}  // namespace ui
