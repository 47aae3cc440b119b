// An event sink for the tests: records every call with copies of its
// arguments (in the order the sink sees them: last parameter first) into a
// log shared by several sinks, so the order of delivery shows.
#pragma once

#include <com/dispatch.h>

#include <string>
#include <vector>

struct SinkCall {
    int sink;
    DISPID member;
    std::vector<VARIANT> args;             // deep copies, freed with the log
    std::vector<std::vector<BYTE>> bytes;  // contents of byte arrays, by index
};

class CallLog {
public:
    CallLog() = default;
    ~CallLog();
    CallLog(const CallLog&) = delete;
    CallLog& operator=(const CallLog&) = delete;
    void Clear();
    std::vector<SinkCall> calls;
};

class TestSink : public IDispatch {
public:
    TestSink(int id, CallLog& log, HRESULT result = S_OK) : id_(id), log_(log), result_(result) {}

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override { return --refs_; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID member, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* exception, UINT* argError) override;

    // Claims ConfirmRequest by setting its by-reference flag.
    bool claim = false;
    ULONG refs() const { return refs_; }

private:
    int id_;
    CallLog& log_;
    HRESULT result_;
    ULONG refs_ = 1;
};

std::wstring Text(const VARIANT& v);
