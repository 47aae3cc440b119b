// The dialog's sink for the monitor's events: each event that matters
// becomes one report entry.
#pragma once

#include <com/dispatch.h>

class CReportLog;

class CHttpEventSink : public IDispatch {
public:
    // Entries go nowhere until the monitor is connected.
    CReportLog* m_pLog = nullptr;

    // The sink lives as long as the dialog: no reference counting, and it is
    // every interface it is asked for.
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 0; }
    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                          DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* exception, UINT* argError) override;
};
