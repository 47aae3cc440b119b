/*
 * Drives the process-wide network log for a run. BeginRunTrace clears and enables it, and
 * BeginTracePage opens a page per address. SaveRunTrace records transfers still in flight, turns
 * logging off and writes HAR and HTML files named after the report.
 */
#include "run_trace.h"

#include <http_fetch.h>
#include <kernel/utf8.h>
#include <unistd.h>
#include <urlmon/har_writer.h>
#include <urlmon/in_flight.h>

#include <string>

void BeginRunTrace() {
    netlog::NetworkLog& log = netlog::NetworkLog::Get();
    log.Clear();
    log.Enable(true);
    log.PageNamed(kChecksPageTitle);  // the checks come first on the time line
}

void BeginTracePage(const CString& address) {
    netlog::NetworkLog::Get().BeginPage(utf8::FromWide(address.GetString()));
}

std::vector<CString> RunTraceFiles(const CString& reportPath) {
    std::wstring base = reportPath.GetString();
    const std::wstring extension = L".txt";
    // Only a trailing ".txt" is stripped: "r.txt" gives "r.har" and "r.html", while "r.log" gives
    // "r.log.har" and "r.log.html".
    if (base.size() > extension.size() &&
        base.compare(base.size() - extension.size(), extension.size(), extension) == 0)
        base.resize(base.size() - extension.size());
    return {CString((base + L".har").c_str()), CString((base + L".html").c_str())};
}

std::vector<CString> SaveRunTrace(const CString& reportPath) {
    netlog::NetworkLog& log = netlog::NetworkLog::Get();
    urlmon::LogTransfersInFlight();
    log.Enable(false);
    const std::vector<CString> files = RunTraceFiles(reportPath);
    // An empty report path writes nothing, though logging has already been turned off.
    if (reportPath.IsEmpty()) return {};
    netlog::SaveHarFiles(log, utf8::FromWide(files[0].GetString()),
                         utf8::FromWide(files[1].GetString()));
    // Cleared after saving, so the next run starts from an empty log.
    log.Clear();
    // One that could not be written leaves the other still worth sending.
    std::vector<CString> written;
    // Only files that exist on disk are returned.
    for (const CString& file : files)
        if (::access(utf8::FromWide(file.GetString()).c_str(), F_OK) == 0) written.push_back(file);
    return written;
}
