// What a whole run leaves behind, read for comparison: the report's entries
// with what varies from run to run masked, the commands the lab's FTP
// servers received, and the states the list and the progress bar went
// through while the run went on.
#pragma once

#include <ui/automation.h>

#include <filesystem>
#include <string>
#include <vector>

namespace apptest {

// Wide text as code page 936 (GBK) bytes.
std::string GbkBytes(const std::wstring& text);

// Line `index` (from 0) of the desktop summary, without its line end.
std::string SummaryLine(const std::string& summary, int index);

// The report's entries in order, each with its time stamp, as written.
std::vector<std::wstring> ReportEntries(const std::wstring& report);

// The report with what varies masked: time stamps ("[hh:mm:ss:mmmm]"), the
// running programs (one "{PROCESSES}" entry in their place), times in
// seconds ("Time Use: {SECONDS}"), the report name ("{REPORT}") and the
// download form's time and token ("{T}", "{TOKEN}").
std::wstring MaskReport(const std::wstring& report, const std::wstring& reportName);

// Compares the masked report's GBK bytes with a golden file entry by entry;
// a difference names the first entry that differs. With NETDIAG_UPDATE_GOLDEN
// set the golden file is written instead.
void ExpectGoldenReport(const std::filesystem::path& golden, const std::wstring& maskedReport);

// The commands an FTP server of the lab received, in order. The client's
// own probing (PWD) is left out and either passive command reads "PASV".
std::vector<std::string> FtpCommands(const std::string& key);

// The states of the check list and the progress bar during one run, as the
// window layer recorded them, checked against the order a user must see:
// the progress bar shown at 0, then 23, 45, 67, 80 and 100, then hidden;
// the list emptied, then each row inserted in row order with "已检测0项"
// and "检测中..." before its later texts. `rows` gives each row's texts
// (count, result) after its insertion, in order.
using RowTexts = std::vector<std::pair<std::wstring, std::wstring>>;
void ExpectRunStates(const std::vector<ui::automation::RecordedState>& states, HWND list,
                     HWND progress, const std::vector<std::wstring>& rowNames,
                     const std::vector<RowTexts>& rows);

}  // namespace apptest
