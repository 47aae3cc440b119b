// Wave and MIDI stream output of the "winmm.dll" module. Callers load the
// module by name and look its exports up, so this header gives the exports'
// signatures and the pointer types to call them through.
#pragma once

#include <kernel/types.h>

struct HWAVEOUT__;
using HWAVEOUT = HWAVEOUT__*;
struct HMIDISTRM__;
using HMIDISTRM = HMIDISTRM__*;
using LPHMIDISTRM = HMIDISTRM*;
using LPUINT = UINT*;
using MMRESULT = UINT;

constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;

constexpr DWORD WHDR_DONE = 0x00000001;

// The fields of a wave buffer header that the module reads and writes.
struct WAVEHDR {
    LPSTR lpData;
    DWORD dwBufferLength;
    DWORD dwFlags;
};
using LPWAVEHDR = WAVEHDR*;

// What the module has done since it was loaded: the calls that would have
// produced sound.
struct MMSTATISTICS {
    ULONGLONG waveOutWrites;
    ULONGLONG waveOutBytes;
    ULONGLONG midiStreamsOpened;
};

extern "C" {
// Queues a buffer for playback. Without a sound device the buffer is consumed
// at once: counted, and marked done.
MMRESULT waveOutWrite(HWAVEOUT hwo, LPWAVEHDR header, UINT headerSize);
// Opens a MIDI output stream on one device and hands back its handle.
MMRESULT midiStreamOpen(LPHMIDISTRM stream, LPUINT deviceId, DWORD deviceCount, DWORD_PTR callback,
                        DWORD_PTR instance, DWORD flags);
void MmStatistics(MMSTATISTICS* statistics);
}

using WaveOutWriteProc = MMRESULT (*)(HWAVEOUT, LPWAVEHDR, UINT);
using MidiStreamOpenProc = MMRESULT (*)(LPHMIDISTRM, LPUINT, DWORD, DWORD_PTR, DWORD_PTR, DWORD);
using MmStatisticsProc = void (*)(MMSTATISTICS*);
