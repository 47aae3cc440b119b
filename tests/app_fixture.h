// Runs the program's application object headless, as the executable would,
// with a home of its own, and drives its dialogs as a user would.
#pragma once

#include <ui/automation.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class CDiagDlg;

namespace apptest {

using namespace std::chrono_literals;

// A fresh home for one test: HOME, the desktop, the registry's data folder,
// the temporary folder and the session bus address all point into it.
class TestHome {
public:
    TestHome();
    ~TestHome();
    const std::filesystem::path& Root() const { return root_; }
    std::filesystem::path Desktop() const { return root_ / "Desktop"; }
    std::filesystem::path Temp() const { return root_ / "tmp"; }
    std::filesystem::path DataHome() const { return root_ / "data"; }

private:
    std::filesystem::path root_;
};

// What a test sees of a finished (or abandoned) main dialog.
struct DialogView {
    std::wstring localAddress;
    std::wstring networkType;
    std::vector<std::vector<std::wstring>> rows;
    std::wstring button;
    bool buttonEnabled = false;
    bool progressVisible = false;
    int progress = 0;
    std::wstring tip;
    unsigned tipColour = 0;
    std::wstring reportPath;
    std::wstring reportName;
};

DialogView Look(HWND dialog);
CDiagDlg* DialogOf(HWND dialog);

// Runs CDiagApp::InitInstance and ExitInstance; `drive` is called from
// inside the main dialog's loop and ends by closing the dialog (or leaves
// that to the program). Returns InitInstance's result.
int RunApplication(const std::function<void(HWND dialog)>& drive);

// Waits for the public-address lookup to have shown its result.
bool WaitForPublicAddress(HWND dialog, std::chrono::milliseconds timeout = 30s);
// Clicks the start button and answers the address dialog: with an address,
// types it and clicks OK; without, clicks "跳过".
void StartRun(HWND dialog, const std::optional<std::wstring>& address);
// Waits for the finished state ("重新检测").
bool WaitForFinish(HWND dialog, std::chrono::milliseconds timeout = 120s);
// Clicks the close box; the dialog ends when the driver returns.
void Close(HWND dialog);

// The lab's logs folder (NETDIAG_LAB_LOGS) and the files the servers kept.
std::filesystem::path LabLogs();
std::filesystem::path FeedbackReport(const std::wstring& reportName);

std::string ReadBytes(const std::filesystem::path& path);
std::wstring FromGbk(const std::string& bytes);
std::string ToUtf8(const std::wstring& text);
// The FTP log of a lab server as (direction, line) pairs and events.
std::vector<std::string> FtpLog(const std::string& key);

int ThreadCount();

}  // namespace apptest
