// A protocol that hands every call to the one it wraps: the base of the
// tests' namespace handlers, which look at one call and pass the request on
// to the built-in protocol unchanged, so that it loads for real. Counting and
// QueryInterface are the handler's own.
#pragma once

#include <urlmon/urlmon.h>

namespace urlmontest {

class ForwardingProtocol : public IInternetProtocol {
public:
    HRESULT Start(LPCWSTR url, IInternetProtocolSink* sink, IInternetBindInfo* info, DWORD flags,
                  HANDLE_PTR reserved) override {
        return target_->Start(url, sink, info, flags, reserved);
    }
    HRESULT Continue(PROTOCOLDATA* data) override { return target_->Continue(data); }
    HRESULT Abort(HRESULT reason, DWORD options) override {
        return target_->Abort(reason, options);
    }
    HRESULT Terminate(DWORD options) override { return target_->Terminate(options); }
    HRESULT Suspend() override { return target_->Suspend(); }
    HRESULT Resume() override { return target_->Resume(); }
    HRESULT Read(void* buffer, ULONG size, ULONG* read) override {
        return target_->Read(buffer, size, read);
    }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
        return target_->Seek(move, origin, position);
    }
    HRESULT LockRequest(DWORD options) override { return target_->LockRequest(options); }
    HRESULT UnlockRequest() override { return target_->UnlockRequest(); }

protected:
    explicit ForwardingProtocol(IInternetProtocol* target = nullptr) : target_(target) {}
    virtual ~ForwardingProtocol() = default;

    IInternetProtocol* target_;
};

}  // namespace urlmontest
