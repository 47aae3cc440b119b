/*
 * Records one curl hop as a network log entry, but only when the process-wide log is enabled.
 * EntryFromTransfer supplies the curl facts. This code then adds the hop's URL when curl gives
 * none, the Windows failure codes for a failed hop, and the owning document taken from the Referer
 * header.
 */
#include "hop_log.h"

#include <strings.h>
#include <urlmon/network_log.h>

#include "transfer.h"

namespace urlmon {

void LogHop(CURL* easy, const Hop& hop, CURLcode code, std::int64_t startedMs, std::int64_t sentUs,
            bool unfinished) {
    netlog::NetworkLog& log = netlog::NetworkLog::Get();
    if (!log.Enabled()) return;
    netlog::Entry entry =
        netlog::EntryFromTransfer(easy, code, hop.requestHead, hop.responseHead, startedMs,
                                  sentUs < 0 ? -1 : netlog::MonotonicUs() - sentUs, unfinished);
    if (entry.url.empty()) entry.url = hop.url;
    if (entry.failed) {
        HRESULT result = S_OK;
        DWORD error = 0;
        // The same curl code is translated into an HRESULT and a WinInet error, so the archive
        // shows both.
        FailureFromCurl(code, &result, &error);
        entry.failure.result = static_cast<long>(result);
        entry.failure.wininet = error;
    }
    // The browser sends every request with its document's address as
    // Referer: that is the document the request belongs to.
    for (const netlog::Header& header : entry.requestHeaders)
        if (header.first.size() == 7 && strncasecmp(header.first.c_str(), "Referer", 7) == 0)
            entry.document = header.second;
    // With several Referer headers, the last one wins.
    log.Add(std::move(entry));
}

}  // namespace urlmon
