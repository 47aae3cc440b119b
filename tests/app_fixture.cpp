/*
 * Gives each test a throwaway home through environment variables, runs CDiagApp headless, and
 * reads back the dialog's controls, the lab's log files and GBK bytes for the tests' checks.
 * RunApplication queues a modal handler before InitInstance, so the driver runs inside the main
 * dialog's loop. It clears the handlers again after ExitInstance. The other helpers are meant to
 * be called from within that driver.
 */
#include "app_fixture.h"

#include <diag_app.h>
#include <diag_dlg.h>
#include <gtest/gtest.h>
#include <kernel/utf8.h>
#include <text/codepage.h>
#include <transfer_cancel.h>
#include <ui/mode.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace apptest {

namespace fs = std::filesystem;
using namespace ui::automation;

// mkdtemp rewrites the XXXXXX in `pattern` in place and creates the folder; root_ keeps a copy
// before the array goes out of scope.
TestHome::TestHome() {
    char pattern[] = "/tmp/netdiag-app-XXXXXX";
    root_ = ::mkdtemp(pattern);
    // Creates the folders before the environment points the program at them.
    for (const auto& dir : {Desktop(), Temp(), DataHome(), root_ / ".config"})
        fs::create_directories(dir);
    ::setenv("HOME", root_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", DataHome().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / ".config").c_str(), 1);
    ::setenv("TMPDIR", Temp().c_str(), 1);
    // No file manager and no desktop opener of the machine may answer.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root_ / "no-bus").string()).c_str(), 1);
    ::setenv("PATH", (root_.string() + "/bin:/usr/bin:/bin").c_str(), 1);
}

// The error_code overload keeps a failed cleanup from throwing out of the destructor.
TestHome::~TestHome() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

// Null when the handle has no permanent C++ window object or that object is not a CDiagDlg.
CDiagDlg* DialogOf(HWND dialog) {
    return dynamic_cast<CDiagDlg*>(CWnd::FromHandlePermanent(dialog));
}

// Report path and name are filled only when the C++ dialog is found; otherwise they stay empty.
DialogView Look(HWND dialog) {
    DialogView view;
    view.localAddress = Text(FindControl(dialog, IDC_LOCAL_ADDRESS));
    view.networkType = Text(FindControl(dialog, IDC_NETWORK_TYPE));
    view.rows = Rows(FindControl(dialog, IDC_CHECK_LIST));
    HWND button = FindControl(dialog, IDC_START);
    view.button = Text(button);
    view.buttonEnabled = Enabled(button);
    HWND progress = FindControl(dialog, IDC_PROGRESS);
    view.progressVisible = Visible(progress);
    view.progress = Progress(progress).pos;
    HWND tip = FindControl(dialog, IDC_TIP);
    view.tip = Text(tip);
    view.tipColour = TextColor(tip);
    if (CDiagDlg* dlg = DialogOf(dialog)) {
        view.reportPath = dlg->m_strReportPath.GetString();
        view.reportName = dlg->m_strReportName.GetString();
    }
    return view;
}

// Turning the cancel switch off undoes a switch a previous test may have left on. The handler must
// be queued before InitInstance, because the main dialog runs modally inside it. If the driver
// left the dialog open, closing it lets InitInstance return.
int RunApplication(const std::function<void(HWND dialog)>& drive) {
    ui::SetMode(ui::Mode::Headless);
    CancelAllTransfers(false);
    CDiagApp app;
    OnNextModal([&](const ModalInfo& info) {
        drive(info.hwnd);
        if (Visible(info.hwnd)) Close(info.hwnd);
    });
    const BOOL result = app.InitInstance();
    app.ExitInstance();
    ClearModalHandlers();
    return result;
}

// The network-type text stays empty until the lookup reports, whether it succeeded or failed;
// messages keep pumping meanwhile.
bool WaitForPublicAddress(HWND dialog, std::chrono::milliseconds timeout) {
    return PumpUntil([&] { return !Text(FindControl(dialog, IDC_NETWORK_TYPE)).empty(); }, timeout);
}

// The handler for the address dialog is queued first, since the click opens that dialog modally.
// On a failed click, ASSERT_TRUE ends this function early.
void StartRun(HWND dialog, const std::optional<std::wstring>& address) {
    if (address)
        OnNextModal(TypeAndClick(1004, *address, IDOK));
    else
        OnNextModal(ClickButton(IDCANCEL));
    ASSERT_TRUE(Click(FindControl(dialog, IDC_START)));
}

// Requires both the finished caption and a re-enabled button.
bool WaitForFinish(HWND dialog, std::chrono::milliseconds timeout) {
    HWND button = FindControl(dialog, IDC_START);
    return PumpUntil([&] { return Text(button) == L"重新检测" && Enabled(button); }, timeout);
}

void Close(HWND dialog) {
    // The dialog's loop ends once the driver, which runs inside it, returns.
    CloseBox(dialog);
}

// An empty path means the process is not running inside the lab; tests check this first.
fs::path LabLogs() {
    const char* logs = std::getenv("NETDIAG_LAB_LOGS");
    return logs ? fs::path(logs) : fs::path();
}

// Where the feedback server stores an uploaded report; the file name is the report name in UTF-8.
fs::path FeedbackReport(const std::wstring& reportName) {
    return LabLogs() / "ftp/feedback/network_detect_report" / (ToUtf8(reportName) + ".txt");
}

// Binary mode keeps the bytes exactly as stored, with no line-ending translation.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The explicit byte count converts the whole input, including embedded NULs, and adds no
// terminator; the first call only measures.
std::wstring FromGbk(const std::string& bytes) {
    if (bytes.empty()) return std::wstring();
    const int n =
        MultiByteToWideChar(936, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(936, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), n);
    return text;
}

std::string ToUtf8(const std::wstring& text) { return utf8::FromWide(text); }

// Lines lose their newline; a missing log gives an empty list.
std::vector<std::string> FtpLog(const std::string& key) {
    std::vector<std::string> lines;
    std::ifstream in(LabLogs() / "ftp" / (key + ".log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// On Linux, each entry under /proc/self/task is one thread of this process.
int ThreadCount() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++count;
    return count;
}

}  // namespace apptest
