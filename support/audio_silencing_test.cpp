// Silencing patches code for the rest of the process's life, so every case
// runs in a child process: this test executable started again with a
// scenario named in the environment.
#include "audio_silencing.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <kernel/module.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The sound modules' exports as this test calls them, looked up by name as
// silencing does (the modules' own headers are no part of this library).
struct WaveHeader {
    char* data;
    DWORD length;
    DWORD flags;
};
constexpr DWORD kWaveDone = 1;
struct WinmmCounters {
    ULONGLONG waveOutWrites;
    ULONGLONG waveOutBytes;
    ULONGLONG midiStreamsOpened;
};
struct DirectSoundCounters {
    ULONGLONG devicesCreated;
    ULONGLONG devicesAlive;
};
using WaveOutWriteProc = UINT (*)(void* device, WaveHeader* header, UINT headerSize);
using MidiStreamOpenProc = UINT (*)(void** stream, UINT* deviceId, DWORD deviceCount,
                                    DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
using MmStatisticsProc = void (*)(WinmmCounters*);
using DirectSoundCreateProc = HRESULT (*)(const void* device, void** directSound, void* outer);
using DsStatisticsProc = void (*)(DirectSoundCounters*);

constexpr const char* kScenarioVariable = "NETDIAG_SILENCE_SCENARIO";

// ---- the child's side -------------------------------------------------------

int failures = 0;

void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "silencing scenario: %s\n", what);
    ++failures;
}

// The stack pointer around a call: a stub that popped more or less than the
// return address would leave it elsewhere.
template <typename Fn, typename... Args>
__attribute__((noinline)) bool StackBalancedAcross(Fn fn, Args... args) {
#if defined(__x86_64__)
    std::uintptr_t before = 0, after = 0;
    asm volatile("mov %%rsp, %0" : "=r"(before));
    fn(args...);
    asm volatile("mov %%rsp, %0" : "=r"(after));
    return before == after;
#else
    fn(args...);
    return true;
#endif
}

struct Winmm {
    WaveOutWriteProc write = nullptr;
    MidiStreamOpenProc open = nullptr;
    MmStatisticsProc statistics = nullptr;
};

Winmm LoadWinmm() {
    Winmm w;
    HMODULE module = LoadLibraryW(L"winmm.dll");
    if (!module) return w;
    w.write = reinterpret_cast<WaveOutWriteProc>(GetProcAddress(module, "waveOutWrite"));
    w.open = reinterpret_cast<MidiStreamOpenProc>(GetProcAddress(module, "midiStreamOpen"));
    w.statistics = reinterpret_cast<MmStatisticsProc>(GetProcAddress(module, "MmStatistics"));
    return w;
}

WinmmCounters Counters(const Winmm& w) {
    WinmmCounters s{};
    w.statistics(&s);
    return s;
}

// Calls both winmm entry points; `patched` says whether they must have
// returned at once, or done their job.
void ExerciseWinmm(const Winmm& w, bool patched) {
    const WinmmCounters before = Counters(w);
    char samples[64] = {};
    WaveHeader header{samples, sizeof samples, 0};
    auto* device = reinterpret_cast<void*>(1);
    Check(StackBalancedAcross(w.write, device, &header, UINT{sizeof header}),
          "waveOutWrite left the stack pointer moved");
    auto* sentinel = reinterpret_cast<void*>(0x5EED);
    void* stream = sentinel;
    UINT deviceId = 0;
    Check(StackBalancedAcross(w.open, &stream, &deviceId, DWORD{1}, DWORD_PTR{0}, DWORD_PTR{0},
                              DWORD{0}),
          "midiStreamOpen left the stack pointer moved");
    const WinmmCounters after = Counters(w);
    if (patched) {
        Check(after.waveOutWrites == before.waveOutWrites && !(header.flags & kWaveDone),
              "patched waveOutWrite still consumed the buffer");
        Check(after.midiStreamsOpened == before.midiStreamsOpened && stream == sentinel,
              "patched midiStreamOpen still opened a stream");
    } else {
        Check(after.waveOutWrites == before.waveOutWrites + 1 && (header.flags & kWaveDone),
              "waveOutWrite did not consume the buffer before patching");
        Check(after.midiStreamsOpened == before.midiStreamsOpened + 1 && stream != sentinel,
              "midiStreamOpen did not open a stream before patching");
    }
}

void ExerciseDirectSound(bool patched) {
    HMODULE module = LoadLibraryW(L"DSound.dll");
    auto create =
        reinterpret_cast<DirectSoundCreateProc>(GetProcAddress(module, "DirectSoundCreate"));
    auto statistics = reinterpret_cast<DsStatisticsProc>(GetProcAddress(module, "DsStatistics"));
    if (!create || !statistics) return Check(false, "DSound.dll or its exports missing");
    DirectSoundCounters before{}, after{};
    statistics(&before);
    void* sentinel = &before;
    void* object = sentinel;
    Check(StackBalancedAcross(create, static_cast<const void*>(nullptr), &object,
                              static_cast<void*>(nullptr)),
          "DirectSoundCreate left the stack pointer moved");
    statistics(&after);
    if (patched) {
        Check(after.devicesCreated == before.devicesCreated && object == sentinel,
              "patched DirectSoundCreate still created a device");
    } else {
        Check(after.devicesCreated == before.devicesCreated + 1 && object != sentinel,
              "DirectSoundCreate did not create a device before patching");
    }
    FreeLibrary(module);
}

int RunScenario(const std::string& scenario) {
    const Winmm w = LoadWinmm();
    if (!w.write || !w.open || !w.statistics) {
        std::fprintf(stderr, "silencing scenario: winmm.dll or its exports missing\n");
        return 100;
    }
    if (scenario == "all") {
        ExerciseWinmm(w, false);
        ExerciseDirectSound(false);
        Check(SilenceAudio() != FALSE, "SilenceAudio reported failure");
        for (int round = 0; round < 3; ++round) {  // and the caller keeps running normally
            ExerciseWinmm(w, true);
            ExerciseDirectSound(true);
        }
    } else if (scenario == "no-dsound") {
        Check(LoadLibraryW(L"DSound.dll") == nullptr, "DSound.dll is findable in this folder");
        ExerciseWinmm(w, false);
        Check(SilenceAudio() == FALSE, "SilenceAudio succeeded without DSound.dll");
        ExerciseWinmm(w, true);
    } else {
        std::fprintf(stderr, "silencing scenario: unknown scenario %s\n", scenario.c_str());
        return 101;
    }
    return failures;
}

// Runs before the tests when this executable was started as a child.
const bool scenarioRan = [] {
    const char* scenario = std::getenv(kScenarioVariable);
    if (scenario) std::_Exit(RunScenario(scenario));
    return false;
}();

// ---- the parent's side ------------------------------------------------------

fs::path OwnExecutable() { return fs::read_symlink("/proc/self/exe"); }

// Exit status of `executable` run with the scenario, or -1 (with a failure
// recorded) when it died or overran its deadline.
int RunChild(const fs::path& executable, const std::string& scenario) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back(std::string(kScenarioVariable) + "=" + scenario);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = executable.string();
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
        ADD_FAILURE() << "cannot start " << program;
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "scenario " << scenario << " overran its deadline";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!WIFEXITED(status)) {
        ADD_FAILURE() << "scenario " << scenario << " died with signal " << WTERMSIG(status);
        return -1;
    }
    return WEXITSTATUS(status);
}

// Same file in another folder: a hard link where possible, else a copy.
void Place(const fs::path& file, const fs::path& folder) {
    std::error_code error;
    fs::create_hard_link(file, folder / file.filename(), error);
    if (error) fs::copy_file(file, folder / file.filename());
}

TEST(AudioSilencing, PatchedFunctionsReturnAtOnceWithTheStackBalanced) {
    EXPECT_EQ(RunChild(OwnExecutable(), "all"), 0);
}

TEST(AudioSilencing, WithoutDirectSoundItFailsButWaveAndMidiStaySilenced) {
    // The executable, its libraries and winmm.dll alone in a folder of their
    // own, so that the module search finds no DSound.dll anywhere.
    const fs::path bin = OwnExecutable().parent_path();
    std::string pattern = (fs::path(NETDIAG_BINARY_DIR) / "silencing-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    Place(OwnExecutable(), folder);
    Place(bin / "winmm.dll", folder);
    for (const auto& entry : fs::directory_iterator(bin)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".so") != std::string::npos) Place(entry.path(), folder);
    }
    EXPECT_EQ(RunChild(folder / OwnExecutable().filename(), "no-dsound"), 0);
    fs::remove_all(folder);
}

}  // namespace
