// The web browser control: a built-in COM class that the window layer's
// ActiveX hosting creates for a template control naming its class id. It
// loads a page the way a browser that runs no scripts does: the document,
// then its style sheets (and what they point at), scripts, images, media and
// frames, each through a binding of the URL-moniker layer.
//
// Dispatch members (IDispatch, by id; GetIDsOfNames knows the names):
//   104 Navigate(URL, [Flags], [TargetFrameName], [PostData], [Headers]):
//       method; may be called from any thread, the load runs on the
//       user-interface thread. Cancels what the previous navigation still
//       loads. "about:blank" and addresses other than http(s) load nothing.
//       Headers (a BSTR of "Name: value\r\n" lines) go with the document's
//       request; PostData (a byte array) makes it a POST of those bytes
//       (as a form unless Headers name a Content-Type). Flags and
//       TargetFrameName are accepted and ignored.
//   211 LocationURL: property get, the address last navigated to (BSTR).
//   212 Busy: property get, VARIANT_TRUE while the navigation still loads
//       something (VT_BOOL).
#pragma once

#include <com/guid.h>
#include <com/hresult.h>

#include <cstddef>

// {8856F961-340A-11D0-A96B-00C04FD705A2}
inline constexpr CLSID CLSID_WebBrowser = {
    0x8856F961, 0x340A, 0x11D0, {0xA9, 0x6B, 0x00, 0xC0, 0x4F, 0xD7, 0x05, 0xA2}};

namespace browser {

// Registers the control's class with the COM layer as a built-in class, so
// that CoCreateInstance (and with it ActiveX hosting) finds it. Repeatable.
HRESULT RegisterWebBrowserClass();
HRESULT RevokeWebBrowserClass();

// Limits against hostile pages.
inline constexpr unsigned kMaxParsedBytes = 16u << 20;  // larger documents are not parsed
inline constexpr int kMaxFrameDepth = 3;                // frames inside frames inside frames
inline constexpr int kMaxFramesPerNavigation = 64;
inline constexpr int kMaxConnectionsPerHost = 6;
inline constexpr int kMaxRequestsPerNavigation = 16;  // at once, all hosts together
// Bodies waiting for the parse thread; beyond it a document or style sheet
// is not parsed.
inline constexpr std::size_t kMaxParseBacklog = 64u << 20;

}  // namespace browser
