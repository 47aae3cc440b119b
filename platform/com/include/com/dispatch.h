// IDispatch: late-bound calls by DISPID with VARIANT arguments.
#pragma once

#include <com/unknown.h>
#include <com/variant.h>

using DISPID = LONG;
using MEMBERID = DISPID;
using LCID = DWORD;

// The LCIDs and DISPIDs here are plain numbers that callers pass to IDispatch; MEMBERID_NIL is the
// same value as DISPID_UNKNOWN, -1.
constexpr LCID LOCALE_USER_DEFAULT = 0x400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x800;
constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr MEMBERID MEMBERID_NIL = DISPID_UNKNOWN;

// Each DISPATCH_* value is its own bit, so flags combine: DISPATCH_METHOD | DISPATCH_PROPERTYGET
// is 0x3.
constexpr WORD DISPATCH_METHOD = 0x1;
constexpr WORD DISPATCH_PROPERTYGET = 0x2;
constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;

// The arguments in reverse order: the last parameter sits at index 0.
struct DISPPARAMS {
    // rgvarg holds cArgs entries and rgdispidNamedArgs holds cNamedArgs. With three arguments, the
    // first parameter is rgvarg[2] and the third is rgvarg[0].
    VARIANTARG* rgvarg;
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

struct EXCEPINFO {
    WORD wCode;
    BSTR bstrDescription;
    HRESULT scode;
};

inline constexpr IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct ITypeInfo;

struct IDispatch : IUnknown {
    virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
    virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                  DISPID* ids) = 0;
    virtual HRESULT Invoke(DISPID member, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* exception, UINT* argError) = 0;
};
using LPDISPATCH = IDispatch*;
