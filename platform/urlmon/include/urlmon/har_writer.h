// The network log as an HTTP archive (HAR 1.2) and as a page that draws it as
// a waterfall. Both are sanitised as browsers export them: cookie and
// authorization values removed, no user or password in addresses, no bodies.
#pragma once

#include <urlmon/network_log.h>

#include <string>
#include <vector>

namespace netlog {

struct Creator {
    std::string name = "netdiag";
    std::string version = "1.0";
};

// The archive as JSON text (UTF-8; bytes that are not UTF-8 become U+FFFD).
// `dropped`: transfers the log could not keep, noted in the log's comment.
std::string WriteHar(const std::vector<Page>& pages, const std::vector<Entry>& entries,
                     const Creator& creator = {}, std::size_t dropped = 0);
// The process's log.
std::string WriteHar(const NetworkLog& log, const Creator& creator = {});

// One self-contained HTML file that shows `harJson` as a waterfall; it needs
// no network to be viewed.
std::string WriteWaterfallPage(const std::string& harJson);

// `url` without the user and password of its authority.
std::string StripCredentials(const std::string& url);

// "(removed)" for the values browsers never export, else `value`.
std::string SanitizedHeaderValue(const std::string& name, const std::string& value);

// UTC, ISO 8601 with milliseconds and the zone: "2026-12-12T21:45:19.123Z".
std::string IsoTime(std::int64_t unixMs);

// Writes both files (the archive, then the page); false when either cannot
// be written completely. Texts go to a temporary name first.
bool SaveHarFiles(const NetworkLog& log, const std::string& harPath, const std::string& pagePath,
                  const Creator& creator = {});

}  // namespace netlog
