// Loads the lab's play page in the browser control (headless) and times it
// against the curl command line fetching the page's addresses one after
// another with keep-alive; prints the ratio of times and our peak resident
// memory above the idle program. Runs inside the lab (bench/page_load/run).
#include <browser/web_browser.h>
#include <com/activation.h>
#include <com/bstr.h>
#include <com/dispatch.h>
#include <com/variant.h>
#include <ui/automation.h>
#include <ui/dialog.h>
#include <ui/dialog_template.h>
#include <ui/mode.h>
#include <ui/window.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Returns the number after a /proc/self/status field name such as "VmRSS:", which the kernel gives
// in KiB; returns 0 when the field is absent.
long StatusKib(const char* field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return 0;
}

// A modal dialog holding one ActiveX control, id 1005, of the class named by the GUID; DoModal in
// main shows it.
class Host : public CDialog {
public:
    Host() {
        ui::DialogTemplate t;
        std::string error;
        ui::ParseDialogTemplate(R"(dialog 700
caption "page load"
size 100 60
font 9 "MS Shell Dlg"
style caption
control activex 1005 10 10 40 20 "{8856F961-340A-11D0-A96B-00C04FD705A2}"
)",
                                &t, &error);
        InitModalIndirect(t, nullptr);
    }
};

// Passes args as given, so several arguments must already be last first; an empty vector sends no
// argument array. The HRESULT is returned, but the callers here ignore it.
HRESULT Call(IDispatch* control, DISPID id, WORD flags, std::vector<VARIANT>& args,
             VARIANT* result) {
    DISPPARAMS params{args.empty() ? nullptr : args.data(), nullptr, static_cast<UINT>(args.size()),
                      0};
    return control->Invoke(id, IID_NULL, 0, flags, &params, result, nullptr, nullptr);
}

// Dispatch id 104 with the address alone. The call returns before the page has loaded, so main
// waits on Busy.
void Navigate(IDispatch* control, const std::string& url) {
    std::vector<VARIANT> args(1);
    VariantInit(&args[0]);
    args[0].vt = VT_BSTR;
    args[0].bstrVal = SysAllocString(std::wstring(url.begin(), url.end()).c_str());
    Call(control, 104, DISPATCH_METHOD, args, nullptr);
    SysFreeString(args[0].bstrVal);
}

// Reads property 212. Any result that is not a VT_BOOL counts as idle, so a failed read ends the
// wait in main.
bool Busy(IDispatch* control) {
    std::vector<VARIANT> none;
    VARIANT result;
    VariantInit(&result);
    Call(control, 212, DISPATCH_PROPERTYGET, none, &result);
    return result.vt == VT_BOOL && result.boolVal != VARIANT_FALSE;
}

// One curl process fetches every address in turn, each body into its own numbered file, so
// connections can be reused across them. The time includes starting curl, and a nonzero exit is
// reported but the time still counts.
double CurlSeconds(const std::vector<std::string>& urls, const std::filesystem::path& out) {
    std::ostringstream command;
    command << "curl -s";
    for (std::size_t i = 0; i < urls.size(); ++i)
        command << " -o '" << (out / std::to_string(i)).string() << "' '" << urls[i] << "'";
    const auto start = Clock::now();
    const int rc = std::system(command.str().c_str());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (rc != 0) std::fprintf(stderr, "curl exited with %d (a failing part is expected)\n", rc);
    return seconds;
}

}  // namespace

int main() {
    const char* logs = std::getenv("NETDIAG_LAB_LOGS");
    if (!logs) {
        std::fprintf(stderr, "run inside the lab: bench/page_load/run\n");
        return 2;
    }
    std::ifstream labFile(std::filesystem::path(logs) / "lab.json");
    const auto lab = nlohmann::json::parse(labFile);
    std::vector<std::string> served;
    for (const auto& address : lab.at("play_page").at("served"))
        served.push_back(address.get<std::string>());
    // The first served address is the page itself; curl is given the whole list.
    const std::string page = served.front();
    // curl gets what reaches a server; the failing addresses cost both sides
    // about nothing.
    char cacheName[] = "/tmp/page-load-bench-XXXXXX";
    const std::filesystem::path scratch = mkdtemp(cacheName);
    // Cache files then go under the scratch folder, which is removed after the dialog closes.
    setenv("XDG_CACHE_HOME", (scratch / "cache").c_str(), 1);
    std::filesystem::create_directories(scratch / "curl");

    ui::SetMode(ui::Mode::Headless);
    CoInitialize(nullptr);
    browser::RegisterWebBrowserClass();
    constexpr int kRuns = 5;
    std::vector<double> ours, theirs;
    long idleKib = 0, peakKib = 0;
    Host host;
    // The measuring runs inside the modal loop once the dialog is shown, when control 1005 exists;
    // EndDialog then lets DoModal return.
    ui::automation::OnNextModal([&](const ui::automation::ModalInfo&) {
        auto* unknown = static_cast<IUnknown*>(host.GetDlgItem(1005)->GetControlUnknown());
        IDispatch* control = nullptr;
        if (!unknown ||
            FAILED(unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&control)))) {
            std::fprintf(stderr, "no browser control\n");
            host.EndDialog(IDCANCEL);
            return;
        }
        // Idle memory is taken with the control created but before any load.
        idleKib = StatusKib("VmRSS:");
        for (int run = 0; run < kRuns; ++run) {
            const auto start = Clock::now();
            Navigate(control, page);
            // Waits up to 300 s for Busy to clear; on a timeout the elapsed time is still
            // recorded.
            if (!ui::automation::PumpUntil([&] { return !Busy(control); }, 300s))
                std::fprintf(stderr, "our load did not finish\n");
            ours.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            // Leaves the page before curl runs, without waiting for the blank page to load.
            Navigate(control, "about:blank");
            theirs.push_back(CurlSeconds(served, scratch / "curl"));
        }
        // VmHWM is the process's peak since start, so it covers all five runs.
        peakKib = StatusKib("VmHWM:");
        control->Release();
        host.EndDialog(IDOK);
    });
    host.DoModal();
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    // Empty only when the control could not be reached.
    if (ours.empty()) return 1;

    std::printf("runs (s): ours");
    for (double s : ours) std::printf(" %.3f", s);
    std::printf(" | curl");
    for (double s : theirs) std::printf(" %.3f", s);
    const double best = *std::min_element(ours.begin(), ours.end());
    const double bestCurl = *std::min_element(theirs.begin(), theirs.end());
    std::printf(
        "\nplay page with a %.0f MiB video: ours %.3f s, curl %.3f s, time ratio %.2f "
        "(goal at most 1.1)\n",
        lab.value("video_bytes", 0.0) / (1 << 20), best, bestCurl, best / bestCurl);
    // KiB to MiB: a peak 40,960 KiB above idle prints 40.0 MiB.
    std::printf(
        "peak resident memory %.1f MiB above the idle program (%.1f MiB idle; goal under "
        "64 MiB above)\n",
        (peakKib - idleKib) / 1024.0, idleKib / 1024.0);
    return 0;
}
