#include "audio_silencing.h"

#include <kernel/memory.h>
#include <kernel/module.h>

#include <cstring>
#include <string_view>

namespace {

// The processor's plain return instruction. The caller removes its own
// arguments on this platform, so returning at once keeps its stack balanced.
#if defined(__x86_64__)
constexpr unsigned char kReturnNow[] = {0xC3};  // ret
#elif defined(__aarch64__)
constexpr unsigned char kReturnNow[] = {0xC0, 0x03, 0x5F, 0xD6};  // ret (x30)
#else
#error "no return stub for this processor"
#endif

struct Stub {
    const wchar_t* library;
    const char* function;
    const unsigned char* bytes;
    SIZE_T size;
};

// In the order they are patched; rows of one library follow each other.
constexpr Stub kStubs[] = {
    {L"winmm.dll", "waveOutWrite", kReturnNow, sizeof kReturnNow},
    {L"winmm.dll", "midiStreamOpen", kReturnNow, sizeof kReturnNow},
    {L"DSound.dll", "DirectSoundCreate", kReturnNow, sizeof kReturnNow},
};

}  // namespace

BOOL SilenceAudio() {
    BOOL result = FALSE;
    HMODULE library = nullptr;
    const wchar_t* loaded = nullptr;
    for (const Stub& stub : kStubs) {
        const bool first = &stub == &kStubs[0];
        if (!loaded || std::wstring_view(loaded) != stub.library) {
            // Never released after a patch: unloading would bring the code
            // back unpatched on the next load.
            library = LoadLibraryW(stub.library);
            if (!library) return FALSE;
            loaded = stub.library;
        }
        auto* entry = reinterpret_cast<void*>(GetProcAddress(library, stub.function));
        if (!entry) return FALSE;
        DWORD oldProtect = 0;
        // Every byte of the stub must be writable, even where it crosses a page.
        result = VirtualProtect(entry, stub.size, PAGE_EXECUTE_READWRITE, &oldProtect);
        if (!result) {
            // Nothing is patched yet, so the library may go again.
            if (first) FreeLibrary(library);
            return FALSE;
        }
        std::memcpy(entry, stub.bytes, stub.size);
#if defined(__aarch64__)
        // Unlike x86, this processor does not see its own code writes.
        __builtin___clear_cache(static_cast<char*>(entry), static_cast<char*>(entry) + stub.size);
#endif
    }
    return result;
}
