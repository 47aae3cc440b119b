/*
 * Keeps the sinks attached to one outgoing interface of a container and calls them through
 * IDispatch. Advise stores each sink's reference under a cookie, and Unadvise and UnadviseAll
 * release those references. Fire copies the list under the lock and calls each sink outside it, so
 * a sink may advise or unadvise while an event is being delivered.
 */
#include <com/connection_point_impl.h>

CConnectionPoint::CConnectionPoint(IConnectionPointContainer* container, REFIID iid)
    : container_(container), iid_(iid) {}

CConnectionPoint::~CConnectionPoint() { UnadviseAll(); }

HRESULT CConnectionPoint::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IConnectionPoint) {
        *object = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// The point has no count of its own; its AddRef and Release act on the container's count.
ULONG CConnectionPoint::AddRef() { return container_->AddRef(); }

ULONG CConnectionPoint::Release() { return container_->Release(); }

HRESULT CConnectionPoint::GetConnectionInterface(IID* iid) {
    if (!iid) return E_POINTER;
    *iid = iid_;
    return S_OK;
}

HRESULT CConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
    if (!container) return E_POINTER;
    container_->AddRef();
    *container = container_;
    return S_OK;
}

HRESULT CConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
    if (!cookie) return E_POINTER;
    *cookie = 0;
    if (!sink) return E_POINTER;
    // Event interfaces are dispatch interfaces: whatever the sink hands out
    // for them is called through IDispatch.
    void* events = nullptr;
    // The reference obtained here is the one kept in the list and released on Unadvise or
    // UnadviseAll.
    if (FAILED(sink->QueryInterface(iid_, &events)) || !events) {
        events = nullptr;
        if (FAILED(sink->QueryInterface(IID_IDispatch, &events)) || !events)
            return CONNECT_E_CANNOTCONNECT;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    DWORD next = nextCookie_++;
    // When the counter wraps it resumes at 1, so 0 is skipped.
    if (nextCookie_ == 0) nextCookie_ = 1;
    sinks_.emplace_back(next, static_cast<IDispatch*>(events));
    *cookie = next;
    return S_OK;
}

HRESULT CConnectionPoint::Unadvise(DWORD cookie) {
    IDispatch* sink = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
            if (it->first == cookie) {
                sink = it->second;
                sinks_.erase(it);
                break;
            }
        }
    }
    if (!sink) return CONNECT_E_NOCONNECTION;
    // The sink is released after the lock is dropped, so a sink whose Release re-enters this point
    // does not deadlock on the non-recursive mutex.
    sink->Release();
    return S_OK;
}

HRESULT CConnectionPoint::EnumConnections(IEnumConnections** connections) {
    if (connections) *connections = nullptr;
    return E_NOTIMPL;
}

UINT CConnectionPoint::Fire(DISPID member, DISPPARAMS* params) {
    std::vector<IDispatch*> targets;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& entry : sinks_) {
            // Each copied sink gets its own reference, so it stays alive even if it is unadvised
            // while being called.
            entry.second->AddRef();
            targets.push_back(entry.second);
        }
    }
    // A null params is replaced by an empty argument list.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    UINT delivered = 0;
    for (IDispatch* sink : targets) {
        HRESULT hr = sink->Invoke(member, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                                  params ? params : &none, nullptr, nullptr, nullptr);
        if (SUCCEEDED(hr)) ++delivered;
        sink->Release();
    }
    // Only sinks whose Invoke succeeded are counted.
    return delivered;
}

UINT CConnectionPoint::ConnectionCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<UINT>(sinks_.size());
}

void CConnectionPoint::UnadviseAll() {
    std::vector<std::pair<DWORD, IDispatch*>> sinks;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sinks.swap(sinks_);
    }
    for (auto& entry : sinks) entry.second->Release();
}
