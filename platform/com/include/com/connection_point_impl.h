// The source side of one connection point: keeps the connected sinks with
// their cookies in connection order and delivers events to each of them.
#pragma once

#include <com/connection_point.h>
#include <com/dispatch.h>

#include <mutex>
#include <utility>
#include <vector>

class CConnectionPoint : public IConnectionPoint {
public:
    // `container` owns this object; references on the point are references
    // on the container.
    CConnectionPoint(IConnectionPointContainer* container, REFIID iid);
    virtual ~CConnectionPoint();
    CConnectionPoint(const CConnectionPoint&) = delete;
    CConnectionPoint& operator=(const CConnectionPoint&) = delete;

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetConnectionInterface(IID* iid) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override;
    // The sink is asked for the event interface (then for IDispatch);
    // CONNECT_E_CANNOTCONNECT when it offers neither.
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
    HRESULT Unadvise(DWORD cookie) override;
    HRESULT EnumConnections(IEnumConnections** connections) override;

    // Invoke(DISPATCH_METHOD) on every sink connected when the call starts,
    // in connection order; a failing sink does not stop the others. A sink
    // may unadvise (itself or others) during its call. Returns how many
    // sinks returned success.
    UINT Fire(DISPID member, DISPPARAMS* params);
    UINT ConnectionCount() const;
    // Releases every sink (the owner's destruction).
    void UnadviseAll();

private:
    IConnectionPointContainer* container_;
    IID iid_;
    mutable std::mutex mutex_;
    std::vector<std::pair<DWORD, IDispatch*>> sinks_;
    DWORD nextCookie_ = 1;
};
