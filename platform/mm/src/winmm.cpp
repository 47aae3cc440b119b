// "winmm.dll": wave and MIDI stream output. There is no sound device behind
// it, so output is consumed at once and counted; the counters show callers
// (and tests) whether a call really reached the module's code.
#include <mm/winmm.h>

#include <atomic>

#define MM_EXPORT __attribute__((visibility("default")))

namespace {

std::atomic<ULONGLONG> waveWrites{0};
std::atomic<ULONGLONG> waveBytes{0};
std::atomic<ULONGLONG> midiStreams{0};
// Stream handles are distinct non-zero numbers; a stream holds no resources.
std::atomic<std::uintptr_t> nextStream{0x1000};

}  // namespace

extern "C" MM_EXPORT MMRESULT waveOutWrite(HWAVEOUT hwo, LPWAVEHDR header, UINT headerSize) {
    if (!hwo) return MMSYSERR_INVALHANDLE;
    if (!header || headerSize < sizeof(WAVEHDR) || (!header->lpData && header->dwBufferLength))
        return MMSYSERR_INVALPARAM;
    waveWrites.fetch_add(1);
    waveBytes.fetch_add(header->dwBufferLength);
    header->dwFlags |= WHDR_DONE;
    return MMSYSERR_NOERROR;
}

extern "C" MM_EXPORT MMRESULT midiStreamOpen(LPHMIDISTRM stream, LPUINT deviceId, DWORD deviceCount,
                                             DWORD_PTR, DWORD_PTR, DWORD) {
    if (!stream || !deviceId || deviceCount != 1) return MMSYSERR_INVALPARAM;
    *stream = reinterpret_cast<HMIDISTRM>(nextStream.fetch_add(1));
    midiStreams.fetch_add(1);
    return MMSYSERR_NOERROR;
}

extern "C" MM_EXPORT void MmStatistics(MMSTATISTICS* statistics) {
    if (!statistics) return;
    statistics->waveOutWrites = waveWrites.load();
    statistics->waveOutBytes = waveBytes.load();
    statistics->midiStreamsOpened = midiStreams.load();
}
