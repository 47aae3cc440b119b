// "DSound.dll": creation of the sound device object. The object is a plain
// reference-counted IUnknown; without a sound device that is all a caller
// can get from it, and the counters show what was created.
#include <com/ref_counted.h>
#include <mm/dsound.h>

#include <atomic>
#include <new>

#define MM_EXPORT __attribute__((visibility("default")))

namespace {

std::atomic<ULONGLONG> created{0};
std::atomic<ULONGLONG> alive{0};

class DirectSound final : public com::RefCounted<IUnknown> {
public:
    DirectSound() {
        created.fetch_add(1);
        alive.fetch_add(1);
    }
    ~DirectSound() { alive.fetch_sub(1); }

    HRESULT QueryInterface(REFIID riid, void** object) override {
        return com::HandOut(riid == IID_IUnknown || riid == IID_IDirectSound ? this : nullptr,
                            object);
    }

private:
};

}  // namespace

extern "C" MM_EXPORT HRESULT DirectSoundCreate(LPCGUID device, void** directSound, void* outer) {
    if (!directSound) return DSERR_INVALIDPARAM;
    *directSound = nullptr;
    if (outer) return DSERR_NOAGGREGATION;
    if (device && *device != GUID_NULL) return DSERR_NODRIVER;  // only the default device
    auto* object = new (std::nothrow) DirectSound;
    if (!object) return E_OUTOFMEMORY;
    *directSound = static_cast<IUnknown*>(object);
    return DS_OK;
}

extern "C" MM_EXPORT void DsStatistics(DSSTATISTICS* statistics) {
    if (!statistics) return;
    statistics->devicesCreated = created.load();
    statistics->devicesAlive = alive.load();
}
