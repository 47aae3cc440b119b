// The sound modules as a caller sees them: loaded by name, exports looked up,
// each call doing its job and showing in the counters.
#include <com/unknown.h>
#include <gtest/gtest.h>
#include <kernel/kernel.h>
#include <mm/dsound.h>
#include <mm/winmm.h>

namespace {

// Looks up an export and casts it to the pointer type from the module's header. A missing name
// gives null, which the tests catch with ASSERT_TRUE.
template <typename Proc>
Proc Export(HMODULE module, const char* name) {
    return reinterpret_cast<Proc>(GetProcAddress(module, name));
}

TEST(SoundModules, WaveAndMidiOutputIsConsumedAndCounted) {
    // The upper-case name still loads winmm.dll, because the loader matches names without regard
    // to case.
    HMODULE winmm = LoadLibraryW(L"WINMM.DLL");
    ASSERT_NE(winmm, nullptr);
    auto write = Export<WaveOutWriteProc>(winmm, "waveOutWrite");
    auto open = Export<MidiStreamOpenProc>(winmm, "midiStreamOpen");
    auto statistics = Export<MmStatisticsProc>(winmm, "MmStatistics");
    ASSERT_TRUE(write && open && statistics);

    // The counters are process-wide and keep growing from load, so the test compares differences,
    // not absolute values.
    MMSTATISTICS before{}, after{};
    statistics(&before);
    char samples[480] = {};
    WAVEHDR header{samples, sizeof samples, 0};
    // waveOutWrite only checks that the handle is non-null, so any non-null value works as a
    // device.
    auto device = reinterpret_cast<HWAVEOUT>(1);
    EXPECT_EQ(write(device, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_TRUE(header.dwFlags & WHDR_DONE);
    EXPECT_EQ(write(nullptr, &header, sizeof header), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(write(device, nullptr, sizeof header), MMSYSERR_INVALPARAM);
    // A header size one byte short of sizeof(WAVEHDR) is refused. None of the three refused calls
    // touches the counters.
    EXPECT_EQ(write(device, &header, sizeof header - 1), MMSYSERR_INVALPARAM);

    HMIDISTRM first = nullptr, second = nullptr;
    UINT deviceId = 0;
    // Each open takes the next number from nextStream, so the two handles differ.
    EXPECT_EQ(open(&first, &deviceId, 1, 0, 0, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(open(&second, &deviceId, 1, 0, 0, 0), MMSYSERR_NOERROR);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(first, second);
    // Only a device count of 1 is accepted, and a refused open leaves the handle as it was.
    EXPECT_EQ(open(&first, &deviceId, 2, 0, 0, 0), MMSYSERR_INVALPARAM);
    EXPECT_EQ(open(nullptr, &deviceId, 1, 0, 0, 0), MMSYSERR_INVALPARAM);

    statistics(&after);
    EXPECT_EQ(after.waveOutWrites - before.waveOutWrites, 1u);  // failed calls do not count
    // Only the one successful write counts: 480 bytes.
    EXPECT_EQ(after.waveOutBytes - before.waveOutBytes, sizeof samples);
    EXPECT_EQ(after.midiStreamsOpened - before.midiStreamsOpened, 2u);
    EXPECT_TRUE(FreeLibrary(winmm));
}

TEST(SoundModules, DeviceObjectIsCreatedForTheDefaultDeviceOnly) {
    HMODULE dsound = LoadLibraryW(L"dsound.dll");
    ASSERT_NE(dsound, nullptr);
    auto create = Export<DirectSoundCreateProc>(dsound, "DirectSoundCreate");
    auto statistics = Export<DsStatisticsProc>(dsound, "DsStatistics");
    ASSERT_TRUE(create && statistics);

    DSSTATISTICS before{}, after{};
    statistics(&before);
    void* object = nullptr;
    ASSERT_EQ(create(nullptr, &object, nullptr), DS_OK);
    auto* unknown = static_cast<IUnknown*>(object);
    void* same = nullptr;
    // The test releases the reference returned here, so the creator's Release below brings the
    // count to 0 and devicesAlive back to its earlier value.
    ASSERT_EQ(unknown->QueryInterface(IID_IDirectSound, &same), S_OK);
    EXPECT_EQ(same, object);
    static_cast<IUnknown*>(same)->Release();
    statistics(&after);
    EXPECT_EQ(after.devicesCreated - before.devicesCreated, 1u);
    EXPECT_EQ(after.devicesAlive, before.devicesAlive + 1);
    EXPECT_EQ(unknown->Release(), 0u);
    statistics(&after);
    EXPECT_EQ(after.devicesAlive, before.devicesAlive);

    // untouched starts non-null, so the check below shows that the out-parameter is cleared before
    // aggregation is refused.
    void* untouched = &object;
    EXPECT_EQ(create(nullptr, nullptr, nullptr), DSERR_INVALIDPARAM);
    EXPECT_EQ(create(nullptr, &untouched, &object), DSERR_NOAGGREGATION);
    EXPECT_EQ(untouched, nullptr);
    // Any GUID other than GUID_NULL gives DSERR_NODRIVER.
    const GUID otherDevice = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(create(&otherDevice, &untouched, nullptr), DSERR_NODRIVER);
    // GUID_NULL counts as the default device, just like a null pointer.
    EXPECT_EQ(create(&GUID_NULL, &untouched, nullptr), DS_OK);
    static_cast<IUnknown*>(untouched)->Release();
    EXPECT_TRUE(FreeLibrary(dsound));
}

}  // namespace
