// ActiveX hosting. A template control of class "activex" names a class id;
// the dialog makes a host window for it and asks the factory installed here
// (the COM layer's CoCreateInstance, installed by whoever links both) for the
// control object. The host window always has a first child with a first child
// of its own, the control's view and content windows, whose handles the
// program hands to others. Without a factory, or when it fails, the host stays
// an empty placeholder.
#pragma once

#include <ui/types.h>

#include <string>

namespace ui {

// Returns an IUnknown* (AddRef'ed, released by the layer with the release
// function when the host window is destroyed) or null. `content` is the
// content window the control draws into.
using ActiveXFactory = void* (*)(const wchar_t* classId, HWND host, HWND content);
using ActiveXRelease = void (*)(void* unknown);
void SetActiveXFactory(ActiveXFactory create, ActiveXRelease release);

// Navigations the placeholder accepted, for tests and the control's seam.
void PlaceholderNavigate(HWND host, const wchar_t* url);
std::wstring PlaceholderLocation(HWND host);

}  // namespace ui
