// Numbers and records that bindings and pluggable protocols exchange.
#pragma once

#include <com/guid.h>
#include <com/hresult.h>
#include <com/stgmedium.h>
#include <com/stream.h>
#include <kernel/types.h>

using HANDLE_PTR = std::uintptr_t;

// Results of a binding or protocol.
constexpr HRESULT INET_E_INVALID_URL = static_cast<HRESULT>(0x800C0002u);
constexpr HRESULT INET_E_NO_SESSION = static_cast<HRESULT>(0x800C0003u);
constexpr HRESULT INET_E_CANNOT_CONNECT = static_cast<HRESULT>(0x800C0004u);
constexpr HRESULT INET_E_RESOURCE_NOT_FOUND = static_cast<HRESULT>(0x800C0005u);
constexpr HRESULT INET_E_OBJECT_NOT_FOUND = static_cast<HRESULT>(0x800C0006u);
constexpr HRESULT INET_E_DATA_NOT_AVAILABLE = static_cast<HRESULT>(0x800C0007u);
constexpr HRESULT INET_E_DOWNLOAD_FAILURE = static_cast<HRESULT>(0x800C0008u);
constexpr HRESULT INET_E_AUTHENTICATION_REQUIRED = static_cast<HRESULT>(0x800C0009u);
constexpr HRESULT INET_E_NO_VALID_MEDIA = static_cast<HRESULT>(0x800C000Au);
constexpr HRESULT INET_E_CONNECTION_TIMEOUT = static_cast<HRESULT>(0x800C000Bu);
constexpr HRESULT INET_E_INVALID_REQUEST = static_cast<HRESULT>(0x800C000Cu);
constexpr HRESULT INET_E_UNKNOWN_PROTOCOL = static_cast<HRESULT>(0x800C000Du);
constexpr HRESULT INET_E_SECURITY_PROBLEM = static_cast<HRESULT>(0x800C000Eu);
constexpr HRESULT INET_E_CANNOT_LOAD_DATA = static_cast<HRESULT>(0x800C000Fu);
constexpr HRESULT INET_E_CANNOT_INSTANTIATE_OBJECT = static_cast<HRESULT>(0x800C0010u);
constexpr HRESULT INET_E_USE_DEFAULT_PROTOCOLHANDLER = static_cast<HRESULT>(0x800C0011u);
constexpr HRESULT INET_E_REDIRECT_FAILED = static_cast<HRESULT>(0x800C0014u);

// Status codes of IInternetProtocolSink::ReportProgress and
// IBindStatusCallback::OnProgress.
constexpr ULONG BINDSTATUS_FINDINGRESOURCE = 1;
constexpr ULONG BINDSTATUS_CONNECTING = 2;
constexpr ULONG BINDSTATUS_REDIRECTING = 3;  // text: the new address
constexpr ULONG BINDSTATUS_BEGINDOWNLOADDATA = 4;
constexpr ULONG BINDSTATUS_DOWNLOADINGDATA = 5;
constexpr ULONG BINDSTATUS_ENDDOWNLOADDATA = 6;
constexpr ULONG BINDSTATUS_SENDINGREQUEST = 11;
constexpr ULONG BINDSTATUS_MIMETYPEAVAILABLE = 13;       // text: the content type
constexpr ULONG BINDSTATUS_CACHEFILENAMEAVAILABLE = 14;  // text: the body's file path
constexpr ULONG BINDSTATUS_COOKIE_SENT = 34;
constexpr ULONG BINDSTATUS_COOKIE_SUPPRESSED = 36;
constexpr ULONG BINDSTATUS_COOKIE_STATE_UNKNOWN = 37;
constexpr ULONG BINDSTATUS_COOKIE_STATE_ACCEPT = 38;  // one per Set-Cookie accepted
constexpr ULONG BINDSTATUS_COOKIE_STATE_REJECT = 39;
constexpr ULONG BINDSTATUS_COOKIE_STATE_PROMPT = 40;
constexpr ULONG BINDSTATUS_COOKIE_STATE_LEASH = 41;
constexpr ULONG BINDSTATUS_COOKIE_STATE_DOWNGRADE = 42;
constexpr ULONG BINDSTATUS_P3P_HEADER = 44;  // text: the header's value

// Flags of ReportData and OnDataAvailable.
constexpr DWORD BSCF_FIRSTDATANOTIFICATION = 0x01;
constexpr DWORD BSCF_INTERMEDIATEDATANOTIFICATION = 0x02;
constexpr DWORD BSCF_LASTDATANOTIFICATION = 0x04;
constexpr DWORD BSCF_DATAFULLYAVAILABLE = 0x08;
constexpr DWORD BSCF_AVAILABLEDATASIZEUNKNOWN = 0x10;

// Bind flags (the grfBINDF of GetBindInfo).
constexpr DWORD BINDF_ASYNCHRONOUS = 0x00000001;
constexpr DWORD BINDF_ASYNCSTORAGE = 0x00000002;
constexpr DWORD BINDF_GETNEWESTVERSION = 0x00000010;
constexpr DWORD BINDF_NOWRITECACHE = 0x00000020;
constexpr DWORD BINDF_NEEDFILE = 0x00000040;
constexpr DWORD BINDF_PULLDATA = 0x00000080;

constexpr DWORD BINDVERB_GET = 0;
constexpr DWORD BINDVERB_POST = 1;
constexpr DWORD BINDVERB_PUT = 2;
constexpr DWORD BINDVERB_CUSTOM = 3;

// IInternetBindInfo::GetBindString.
constexpr ULONG BINDSTRING_URL = 14;

// Flags of IInternetProtocolRoot::Start and PROTOCOLDATA.
constexpr DWORD PI_PARSE_URL = 0x00000001;
constexpr DWORD PI_FORCE_ASYNC = 0x00000004;
constexpr DWORD PI_USE_WORKERTHREAD = 0x00000008;
constexpr DWORD PI_DATAPROGRESS = 0x00000040;
constexpr DWORD PI_APARTMENTTHREADED = 0x00000100;
constexpr DWORD PD_FORCE_SWITCH = 0x00010000;

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};

// What a binding tells a protocol about the request. Callers set cbSize to
// the size of the record they know; a binding fills only the members that
// lie wholly inside it (0x54, the size of the record on the platform the
// program was written for, covers verb, body and code page here too).
// Release what a binding filled in with ReleaseBindInfo.
struct BINDINFO {
    ULONG cbSize;
    LPWSTR szExtraInfo;
    STGMEDIUM stgmedData;  // the request body for POST/PUT
    DWORD grfBindInfoF;
    DWORD dwBindVerb;  // BINDVERB_*
    LPWSTR szCustomVerb;
    DWORD cbstgmedData;  // bytes of the body in stgmedData
    DWORD dwOptions;
    DWORD dwOptionsFlags;
    DWORD dwCodePage;
    SECURITY_ATTRIBUTES securityAttributes;
    IID iid;
    IUnknown* pUnk;
    DWORD dwReserved;
};

// The token of IInternetProtocolSink::Switch: the binding hands it back
// unchanged to IInternetProtocolRoot::Continue on its own thread.
struct PROTOCOLDATA {
    DWORD grfFlags;
    DWORD dwState;
    LPVOID pData;
    ULONG cbData;
};

// Frees what a binding put into `info` (strings, the body medium, pUnk),
// respecting info->cbSize, and leaves those members empty.
void ReleaseBindInfo(BINDINFO* info);
// Copies the members of `source` that fit in target->cbSize (target->cbSize
// is kept); strings are duplicated with the task allocator, the medium and
// pUnk get references of their own. E_INVALIDARG when target->cbSize is
// smaller than the first member.
HRESULT CopyBindInfo(const BINDINFO& source, BINDINFO* target);
