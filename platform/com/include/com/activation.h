// Class objects and activation: classes of our own layers first, then the
// registry's CLSID\{...}\InprocServer32 modules.
#pragma once

#include <com/unknown.h>

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_ALL =
    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD COINIT_MULTITHREADED = 0x0;

// Per thread and counted: S_OK the first time on a thread, S_FALSE after.
HRESULT CoInitialize(LPVOID reserved);
HRESULT CoInitializeEx(LPVOID reserved, DWORD flags);
void CoUninitialize();

// Reads HKCR\<progid>\CLSID. CO_E_CLASSSTRING when the ProgID is unknown or
// its CLSID text is not a GUID.
HRESULT CLSIDFromProgID(LPCWSTR progId, CLSID* clsid);

// Built-in classes (CoRegisterBuiltinClass) answer first. Otherwise only
// in-process servers are served: the module named by InprocServer32 is
// loaded with LoadLibraryExW (once; CoFreeUnusedLibraries unloads it) and
// its DllGetClassObject asked. REGDB_E_CLASSNOTREG when the class is not
// registered, CO_E_DLLNOTFOUND when the module does not load,
// CO_E_ERRORINDLL when it has no DllGetClassObject. CO_E_NOTINITIALIZED on
// a thread without CoInitialize.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID reserved, REFIID riid,
                         LPVOID* object);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid,
                         LPVOID* object);

// Classes that our own layers implement (the browser control, the http and
// https protocols). A later registration of the same CLSID replaces the
// earlier one.
HRESULT CoRegisterBuiltinClass(REFCLSID clsid, LPFNGETCLASSOBJECT getClassObject);
HRESULT CoRevokeBuiltinClass(REFCLSID clsid);

// Asks every module that activation loaded whether it can be unloaded
// (DllCanUnloadNow == S_OK) and frees those that can.
void CoFreeUnusedLibraries();

inline constexpr IID IID_IRunnableObject = {
    0x00000126, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct IBindCtx;
struct IRunnableObject : IUnknown {
    virtual HRESULT GetRunningClass(CLSID* clsid) = 0;
    virtual HRESULT Run(IBindCtx* context) = 0;
    virtual BOOL IsRunning() = 0;
    virtual HRESULT LockRunning(BOOL lock, BOOL lastUnlockCloses) = 0;
    virtual HRESULT SetContainedObject(BOOL contained) = 0;
};

// Runs the object through IRunnableObject when it offers it; an object
// without it is always running (S_OK). E_INVALIDARG for null.
HRESULT OleRun(IUnknown* object);
