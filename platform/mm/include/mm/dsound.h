// The "DSound.dll" module: creation of the sound device object. Callers load
// the module by name and look its exports up.
#pragma once

#include <com/guid.h>
#include <kernel/types.h>

using LPCGUID = const GUID*;

// The device object's interface; the module's objects answer it and IUnknown.
inline constexpr IID IID_IDirectSound = {
    0x279AFA83, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};

constexpr HRESULT DS_OK = 0;
constexpr HRESULT DSERR_INVALIDPARAM = E_INVALIDARG;
constexpr HRESULT DSERR_NOAGGREGATION = CLASS_E_NOAGGREGATION;
constexpr HRESULT DSERR_NODRIVER = static_cast<HRESULT>(0x88780078u);

struct DSSTATISTICS {
    ULONGLONG devicesCreated;
    ULONGLONG devicesAlive;
};

extern "C" {
// Creates the object of the default device (null or GUID_NULL); it is an
// IUnknown with one reference, released by the caller.
HRESULT DirectSoundCreate(LPCGUID device, void** directSound, void* outer);
void DsStatistics(DSSTATISTICS* statistics);
}

using DirectSoundCreateProc = HRESULT (*)(LPCGUID, void**, void*);
using DsStatisticsProc = void (*)(DSSTATISTICS*);
