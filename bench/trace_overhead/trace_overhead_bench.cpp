// The cost of tracing: a 256 MiB body fetched through the URL-moniker layer
// (a binding as the hidden browser makes one, body to the cache file) with
// the monitor's hook installed and a sink that takes every event's bytes,
// against the same fetch without the hook; alternating, 6 rounds each, in
// one process. Prints the best and median times, their ratio, and the peak
// memory each kind of load added (the kernel's high-water mark, reset before
// each load).
#include <com/activation.h>
#include <kernel/thread_task.h>
#include <unistd.h>
#include <urlmon/binding.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "http_mon.h"
#include "test_http_server.h"
#include "traffic_hook.h"

namespace {

constexpr std::size_t kBodyBytes = 256u << 20;
constexpr int kRounds = 6;

// Claims every request and copies every block it is given, as a sink that
// keeps the trace would.
class TracingSink final : public IDispatch {
public:
    unsigned long long bytes = 0;
    HRESULT QueryInterface(REFIID, void** object) override {
        *object = static_cast<IDispatch*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   UINT*) override {
        if (member == DISPID_ConfirmRequest && params->rgvarg[0].pboolVal)
            *params->rgvarg[0].pboolVal = VARIANT_TRUE;
        if (member == DISPID_OnDataRecieved) {
            SAFEARRAY* array = *params->rgvarg[1].pparray;
            void* data = nullptr;
            if (SUCCEEDED(SafeArrayAccessData(array, &data))) {
                LONG high = -1;
                SafeArrayGetUBound(array, 1, &high);
                bytes += static_cast<unsigned long long>(high + 1);
                SafeArrayUnaccessData(array);
            }
        }
        return S_OK;
    }
};

class Client final : public IBindStatusCallback {
public:
    unsigned long long received = 0;
    bool stopped = false;
    HRESULT result = E_FAIL;
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (riid != IID_IUnknown && riid != IID_IBindStatusCallback) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = this;
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetBindInfo(DWORD*, BINDINFO*) override { return S_OK; }
    HRESULT OnStartBinding(IBinding*) override { return S_OK; }
    HRESULT OnProgress(ULONG, ULONG, ULONG, LPCWSTR) override { return S_OK; }
    HRESULT OnDataAvailable(DWORD, const BYTE*, ULONG size) override {
        received += size;
        return S_OK;
    }
    HRESULT OnStopBinding(HRESULT hr, DWORD, LPCWSTR) override {
        result = hr;
        stopped = true;
        return S_OK;
    }
};

long PeakKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Load {
    double seconds = 0;
    long addedKiB = 0;
};

Load Fetch(const std::wstring& url) {
    Client client;
    ResetPeak();
    const long before = PeakKiB();
    const auto start = std::chrono::steady_clock::now();
    IBinding* binding = nullptr;
    if (FAILED(BindToUrl(url.c_str(), &client, &binding))) return {};
    while (!client.stopped) RunThreadTasks(100);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (binding) binding->Release();
    for (int i = 0; i < 5; ++i) RunThreadTasks(10);
    if (FAILED(client.result) || client.received != kBodyBytes) return {};
    return {seconds, PeakKiB() - before};
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    // Cache files go to a home of their own, removed at the end.
    char pattern[] = "/tmp/trace-bench-XXXXXX";
    const std::filesystem::path home = ::mkdtemp(pattern);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    CoInitialize(nullptr);

    testsupport::TestHttpServer server;
    server.Respond(testsupport::TestHttpReply::Plain(std::string(kBodyBytes, 'v')));
    const std::string address = server.Url("/media/sample.flv");
    const std::wstring url(address.begin(), address.end());

    IHttpMon* mon = nullptr;
    httpmon::HttpMon::Create(nullptr, IID_IHttpMon, reinterpret_cast<void**>(&mon));
    IConnectionPointContainer* container = nullptr;
    mon->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
    IConnectionPoint* point = nullptr;
    container->FindConnectionPoint(DIID__IHttpMonEvents, &point);
    container->Release();
    TracingSink sink;
    DWORD cookie = 0;
    point->Advise(&sink, &cookie);

    Fetch(url);  // warms the network thread and the page cache
    std::vector<double> plain, traced;
    long plainPeak = 0, tracedPeak = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Which kind goes first alternates too: a load pays for the cache
        // file that the one before it left to the kernel.
        Load without, with;
        for (int kind = 0; kind < 2; ++kind) {
            if ((kind + round) % 2 == 0) {
                httpmon::RevokeTrafficHookForTests();
                without = Fetch(url);
            } else {
                mon->put_IEWindow(1);  // installs the hook again
                sink.bytes = 0;
                with = Fetch(url);
            }
        }
        if (without.seconds == 0 || with.seconds == 0 || sink.bytes != kBodyBytes) {
            std::fprintf(stderr, "a load failed or was not traced whole\n");
            return 1;
        }
        plain.push_back(without.seconds);
        traced.push_back(with.seconds);
        plainPeak = std::max(plainPeak, without.addedKiB);
        tracedPeak = std::max(tracedPeak, with.addedKiB);
    }
    point->Unadvise(cookie);
    point->Release();
    mon->Release();

    const double bestPlain = *std::min_element(plain.begin(), plain.end());
    const double bestTraced = *std::min_element(traced.begin(), traced.end());
    std::printf("256 MiB through a binding, %d rounds each, alternating\n", kRounds);
    std::printf("without the hook: best %.3f s, median %.3f s, peak +%ld KiB\n", bestPlain,
                Median(plain), plainPeak);
    std::printf("hook and tracing sink: best %.3f s, median %.3f s, peak +%ld KiB\n", bestTraced,
                Median(traced), tracedPeak);
    std::printf("time ratio (traced / plain): best %.2f, median %.2f (goal <= 1.10)\n",
                bestTraced / bestPlain, Median(traced) / Median(plain));
    std::printf("extra peak memory: %ld KiB (goal <= 16384)\n",
                std::max(0L, tracedPeak - plainPeak));
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return 0;
}
