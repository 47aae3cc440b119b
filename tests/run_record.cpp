/*
 * Helpers that turn a run's traces into comparable form. Text is converted to code page 936 bytes,
 * reports are split into stamped entries and masked of run-specific values, and a report is
 * checked against a golden file entry by entry. Other helpers read single summary lines, reduce
 * the FTP log to the client's commands, and check the recorded progress-bar and list states of a
 * run. ReportEntries is the common splitter: MaskReport walks its entries, and ExpectGoldenReport
 * applies it to both sides so that differences are reported per entry.
 */
#include "run_record.h"

#include <gtest/gtest.h>
#include <text/codepage.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include "app_fixture.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;

// A time stamp as written, or as masked in a golden file.
const std::wregex kStamp(LR"(\[(\d\d:\d\d:\d\d:\d{4}|hh:mm:ss:mmmm)\]\t)");

}  // namespace

// The first call only measures the output size and the second fills the buffer. An empty text
// returns at once, before any conversion call.
std::string GbkBytes(const std::wstring& text) {
    if (text.empty()) return std::string();
    const int n = WideCharToMultiByte(936, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                      0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(936, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n,
                        nullptr, nullptr);
    return bytes;
}

// Lines are counted from 0 and end at CRLF. Given "a\r\nb", index 1 gives "b", while index 2 runs
// out of CRLFs and gives "". A last line with no CRLF runs to the end.
std::string SummaryLine(const std::string& summary, int index) {
    std::size_t start = 0;
    for (int i = 0; i < index && start != std::string::npos; ++i) {
        start = summary.find("\r\n", start);
        if (start != std::string::npos) start += 2;
    }
    if (start == std::string::npos) return std::string();
    return summary.substr(start, summary.find("\r\n", start) - start);
}

namespace {

// Scanning resumes after the inserted text, so a replacement that contains `from` is not
// rescanned. An empty `from` returns the text as it is, since it would match everywhere.
std::wstring ReplaceAll(std::wstring text, const std::wstring& from, const std::wstring& to) {
    if (from.empty()) return text;
    for (std::size_t at = 0; (at = text.find(from, at)) != std::wstring::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

std::vector<std::wstring> Split(const std::wstring& text, wchar_t separator) {
    std::vector<std::wstring> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::wstring::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

}  // namespace

// A stamp that sits in the middle of a line does not start an entry. Text before the first stamp
// becomes an entry of its own, and an empty report gives one empty entry. Each entry keeps its
// line breaks up to the next stamp.
std::vector<std::wstring> ReportEntries(const std::wstring& report) {
    // An entry starts with its stamp at the start of the file or of a line;
    // its text may hold line breaks of its own.
    std::vector<std::size_t> starts;
    for (auto it = std::wsregex_iterator(report.begin(), report.end(), kStamp);
         it != std::wsregex_iterator(); ++it) {
        const auto at = static_cast<std::size_t>(it->position());
        if (at == 0 || report[at - 1] == L'\n') starts.push_back(at);
    }
    std::vector<std::wstring> entries;
    if (starts.empty() || starts[0] != 0)
        entries.push_back(report.substr(0, starts.empty() ? report.size() : starts[0]));
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : report.size();
        entries.push_back(report.substr(starts[i], end - starts[i]));
    }
    return entries;
}

// Only the first stamp of each entry is masked. Between "Get Current Running Processes." and
// either the Done entry or the first "nslookup " entry, every entry is dropped and one {PROCESSES}
// entry stands in for them, so the golden file does not depend on how many programs are running.
std::wstring MaskReport(const std::wstring& report, const std::wstring& reportName) {
    static const std::wregex seconds(LR"(Time Use: \d+\.)");
    static const std::wregex time(LR"(\bt=\d+)");
    static const std::wregex token(LR"(\btoken=[0-9a-f]{32})");
    std::wstring masked;
    bool inProcesses = false;
    for (std::wstring entry : ReportEntries(report)) {
        entry = std::regex_replace(entry, kStamp, L"[hh:mm:ss:mmmm]\t",
                                   std::regex_constants::format_first_only);
        // When an entry has no TAB, npos + 1 wraps to 0 and the whole entry is taken as text.
        const std::wstring text = entry.substr(entry.find(L'\t') + 1);
        if (inProcesses) {
            if (text.rfind(L"nslookup ", 0) != 0 &&
                text != L"Get Current Running Processes Done.\r\n\n")
                continue;  // one more running program
            inProcesses = false;
        }
        entry = std::regex_replace(entry, seconds, L"Time Use: {SECONDS}.");
        entry = std::regex_replace(entry, time, L"t={T}");
        entry = std::regex_replace(entry, token, L"token={TOKEN}");
        entry = ReplaceAll(entry, reportName, L"{REPORT}");
        masked += entry;
        if (text == L"Get Current Running Processes.\r\n\n") {
            masked += L"[hh:mm:ss:mmmm]\t{PROCESSES}\r\n\n";
            inProcesses = true;
        }
    }
    return masked;
}

// When NETDIAG_UPDATE_GOLDEN is set, the masked report is written as the new golden file and
// nothing is compared.
void ExpectGoldenReport(const fs::path& golden, const std::wstring& maskedReport) {
    if (std::getenv("NETDIAG_UPDATE_GOLDEN")) {
        std::ofstream(golden, std::ios::binary) << GbkBytes(maskedReport);
        return;
    }
    const std::vector<std::wstring> expected = ReportEntries(FromGbk(ReadBytes(golden)));
    const std::vector<std::wstring> actual = ReportEntries(maskedReport);
    // A missing or empty golden file still splits into one entry, so requiring more than one
    // catches it.
    ASSERT_GT(expected.size(), 1u) << golden;
    // Entries are compared as GBK bytes, and only the first difference is reported. When one side
    // is longer, the other side shows "(none)".
    for (std::size_t i = 0; i < std::max(expected.size(), actual.size()); ++i) {
        const std::string want = i < expected.size() ? GbkBytes(expected[i]) : "(none)";
        const std::string got = i < actual.size() ? GbkBytes(actual[i]) : "(none)";
        if (want != got) {
            ADD_FAILURE() << "report entry " << i << " of " << golden.filename()
                          << " differs\n  expected: "
                          << ToUtf8(i < expected.size() ? expected[i] : L"(none)")
                          << "\n  actual:   " << ToUtf8(i < actual.size() ? actual[i] : L"(none)");
            return;
        }
    }
}

// Only lines the server received ("dir" == "in") are kept. PWD is dropped, and EPSV is folded into
// PASV, so either passive-mode command compares equal.
std::vector<std::string> FtpCommands(const std::string& key) {
    std::vector<std::string> commands;
    for (const std::string& text : FtpLog(key)) {
        const auto record = nlohmann::json::parse(text, nullptr, false);
        if (record.is_discarded() || record.value("dir", "") != "in") continue;
        std::string line = record.value("line", "");
        if (line == "PWD") continue;
        if (line == "EPSV" || line == "PASV") line = "PASV";
        commands.push_back(line);
    }
    return commands;
}

// Any states the bar shows before its first "shown 0" must be hidden ones. From that point on, the
// bar must match the listed sequence exactly.
void ExpectRunStates(const std::vector<ui::automation::RecordedState>& states, HWND list,
                     HWND progress, const std::vector<std::wstring>& rowNames,
                     const std::vector<RowTexts>& rows) {
    // The progress bar: from whatever it showed before, to 0 shown, through
    // every step, to 100 and hidden.
    std::vector<std::wstring> bar;
    for (const auto& s : states)
        if (s.hwnd == progress) bar.push_back(s.state);
    ASSERT_FALSE(bar.empty());
    std::vector<std::wstring> expectedBar = {L"shown 0",  L"shown 23",  L"shown 45",  L"shown 67",
                                             L"shown 80", L"shown 100", L"hidden 100"};
    const auto shownZero = std::find(bar.begin(), bar.end(), L"shown 0");
    ASSERT_NE(shownZero, bar.end()) << "the progress bar was never shown at 0";
    EXPECT_EQ(std::vector<std::wstring>(shownZero, bar.end()), expectedBar);
    for (auto it = bar.begin(); it != shownZero; ++it)
        EXPECT_EQ(it->rfind(L"hidden ", 0), 0u) << "shown before the run: " << ToUtf8(*it);

    // The list: emptied, then grown a row at a time; each row's texts in
    // the order they were set (states whose cells are still being filled in
    // by the insertion itself are skipped).
    std::vector<std::wstring> listStates;
    for (const auto& s : states)
        if (s.hwnd == list) listStates.push_back(s.state);
    const auto emptied = std::find(listStates.begin(), listStates.end(), L"");
    ASSERT_NE(emptied, listStates.end()) << "the list was never empty";
    std::vector<RowTexts> seen(rowNames.size());
    std::size_t rowCount = 0;
    // From the first empty state on, rows are split by '\n' and cells by '|'. The row count may
    // only stay the same or grow by one, and it may not exceed the number of rows named.
    for (auto it = emptied; it != listStates.end(); ++it) {
        std::vector<std::vector<std::wstring>> cells;
        if (!it->empty())
            for (const auto& row : Split(*it, L'\n')) cells.push_back(Split(row, L'|'));
        ASSERT_GE(cells.size(), rowCount) << "a row went away during the run";
        ASSERT_LE(cells.size(), rowCount + 1) << "two rows came at once";
        ASSERT_LE(cells.size(), rowNames.size()) << ToUtf8(*it);
        rowCount = cells.size();
        for (std::size_t r = 0; r < cells.size(); ++r) {
            // A row just inserted has no sub-items yet.
            ASSERT_LE(cells[r].size(), 3u);
            // Padding to three cells lets a row without sub-items be read like any other row.
            cells[r].resize(3);
            EXPECT_EQ(cells[r][0], rowNames[r]) << "row " << r;
            if (cells[r][1].empty() || cells[r][2].empty()) continue;
            const std::pair<std::wstring, std::wstring> texts{cells[r][1], cells[r][2]};
            // A pair of texts is recorded only when both cells are filled and it differs from the
            // row's last recorded pair, so repeats of the same texts collapse into one.
            if (seen[r].empty() || seen[r].back() != texts) seen[r].push_back(texts);
        }
    }
    EXPECT_EQ(rowCount, rowNames.size());
    // Only rows present in both `rows` and `seen` are compared.
    for (std::size_t r = 0; r < rows.size() && r < seen.size(); ++r) {
        SCOPED_TRACE("row " + std::to_string(r));
        std::vector<std::string> want, got;
        for (const auto& [count, result] : rows[r]) want.push_back(ToUtf8(count + L" / " + result));
        for (const auto& [count, result] : seen[r]) got.push_back(ToUtf8(count + L" / " + result));
        EXPECT_EQ(got, want);
    }
}

}  // namespace apptest
