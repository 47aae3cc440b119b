/*
 * Turns the network log's pages and entries into a HAR 1.2 JSON archive, and can wrap that archive
 * in an HTML waterfall page. WriteHar builds the log object from one PageJson per page and one
 * EntryJson per entry, with the entries sorted by start time; EntryJson draws on Headers,
 * QueryString, ErrorText and Round. URLs lose any user and password, and secret header values are
 * replaced, before anything is written. SaveHarFiles renders the archive once and embeds that same
 * text in the page template. It writes both files through a temporary ".part" file that is renamed
 * into place.
 */
#include <fcntl.h>
#include <unistd.h>
#include <urlmon/har_writer.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "waterfall_template.h"

namespace netlog {

namespace {

using nlohmann::ordered_json;

// Only `a` is lowered and `b` is compared as given, so callers pass lowercase literals:
// "Set-Cookie" matches "set-cookie". Both strings must end together, so "cookie2" does not match
// "cookie".
bool EqualsNoCase(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return i == a.size() && !b[i];
}

// Rounded to microseconds, so that the archive carries no float noise.
double Round(double ms) { return std::round(ms * 1000.0) / 1000.0; }

// Each header costs its name and value plus four bytes. The header whose cost first pushes the
// total past kMaxHeaderBytes is left out, and so is every header after it. `truncated` is only
// ever set, never cleared, so callers start it at false.
ordered_json Headers(const std::vector<Header>& headers, bool* truncated) {
    ordered_json list = ordered_json::array();
    std::size_t used = 0;
    for (const Header& header : headers) {
        used += header.first.size() + header.second.size() + 4;
        if (used > kMaxHeaderBytes) {
            *truncated = true;
            break;
        }
        list.push_back(
            {{"name", header.first}, {"value", SanitizedHeaderValue(header.first, header.second)}});
    }
    return list;
}

// The query runs from the first '?' up to any '#' and is split on '&'. For example, "a=1&&b&c="
// gives a:"1", b:"" and c:"", and the empty piece is skipped. Names and values are kept as they
// appear, without percent-decoding.
ordered_json QueryString(const std::string& url) {
    ordered_json list = ordered_json::array();
    const std::size_t mark = url.find('?');
    if (mark == std::string::npos) return list;
    std::string query = url.substr(mark + 1);
    const std::size_t hash = query.find('#');
    if (hash != std::string::npos) query.resize(hash);
    std::size_t pos = 0;
    // The loop runs while pos <= size so that the piece after the last '&' is still read. After
    // the final piece, pos = end + 1 moves past the size and the loop ends.
    while (pos <= query.size()) {
        std::size_t end = query.find('&', pos);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(pos, end - pos);
        if (!pair.empty()) {
            const std::size_t eq = pair.find('=');
            list.push_back({{"name", pair.substr(0, eq)},
                            {"value", eq == std::string::npos ? "" : pair.substr(eq + 1)}});
        }
        pos = end + 1;
    }
    return list;
}

ordered_json PageJson(const Page& page) {
    ordered_json timings;
    // A negative time means the event was never seen, and HAR writes that as -1.
    timings["onContentLoad"] = page.onContentLoadMs < 0 ? -1.0 : Round(page.onContentLoadMs);
    timings["onLoad"] = page.onLoadMs < 0 ? -1.0 : Round(page.onLoadMs);
    return {{"startedDateTime", IsoTime(page.startedMs)},
            {"id", page.id},
            {"title", page.title},
            {"pageTimings", std::move(timings)}};
}

// An HRESULT takes precedence over a libcurl code, and only one of them is appended.
std::string ErrorText(const Entry& entry) {
    const Failure& f = entry.failure;
    std::string text = f.message.empty() ? "transfer failed" : f.message;
    char codes[96];
    if (f.result) {
        // The value is masked to 32 bits, so a negative long still prints as exactly eight hex
        // digits.
        std::snprintf(codes, sizeof codes, " (result 0x%08lX, WinInet %lu)",
                      static_cast<unsigned long>(f.result) & 0xFFFFFFFFul, f.wininet);
        text += codes;
    } else if (f.curlCode) {
        std::snprintf(codes, sizeof codes, " (libcurl %d)", f.curlCode);
        text += codes;
    }
    return text;
}

ordered_json EntryJson(const Entry& entry) {
    // A missing version or method defaults to HTTP/1.1 and GET.
    const std::string httpVersion = entry.httpVersion.empty() ? "HTTP/1.1" : entry.httpVersion;
    bool requestCut = false;
    bool responseCut = false;

    ordered_json request;
    request["method"] = entry.method.empty() ? "GET" : entry.method;
    request["url"] = StripCredentials(entry.url);
    request["httpVersion"] = httpVersion;
    request["cookies"] = ordered_json::array();
    request["headers"] = Headers(entry.requestHeaders, &requestCut);
    // The query list is parsed from the stripped URL, so it matches the URL the archive shows.
    request["queryString"] = QueryString(request["url"].get<std::string>());
    request["headersSize"] = entry.requestHeadersSize;
    request["bodySize"] = entry.requestBodySize;
    if (requestCut) request["_headersTruncated"] = true;

    ordered_json response;
    // A failed entry reports status 0 and empty text. Any status it did receive is kept separately
    // as "_receivedStatus".
    response["status"] = entry.failed ? 0 : entry.status;
    response["statusText"] = entry.failed ? "" : entry.statusText;
    response["httpVersion"] = httpVersion;
    response["cookies"] = ordered_json::array();
    response["headers"] = Headers(entry.responseHeaders, &responseCut);
    ordered_json content;
    // content.size is floored at 0, while response.bodySize below keeps the raw value, which may
    // be negative.
    content["size"] = entry.bodySize < 0 ? 0 : entry.bodySize;
    content["mimeType"] = entry.mimeType.empty() ? "x-unknown" : entry.mimeType;
    response["content"] = std::move(content);
    response["redirectURL"] = StripCredentials(entry.redirectUrl);
    response["headersSize"] = entry.responseHeadersSize;
    response["bodySize"] = entry.bodySize;
    if (responseCut) response["_headersTruncated"] = true;
    if (entry.failed) {
        response["_error"] = ErrorText(entry);
        if (entry.status) response["_receivedStatus"] = entry.status;
    }

    const Phases& p = entry.phases;
    ordered_json timings;
    timings["blocked"] = Round(p.blocked);
    timings["dns"] = Round(p.dns);
    timings["connect"] = Round(p.connect);
    timings["send"] = Round(p.send);
    timings["wait"] = Round(p.wait);
    timings["receive"] = Round(p.receive);
    timings["ssl"] = Round(p.ssl);

    ordered_json json;
    json["pageref"] = entry.pageId;
    json["startedDateTime"] = IsoTime(entry.startedMs);
    // The total is rounded the same way as each phase.
    json["time"] = Round(p.Total());
    json["request"] = std::move(request);
    json["response"] = std::move(response);
    json["cache"] = ordered_json::object();
    json["timings"] = std::move(timings);
    if (!entry.serverIp.empty()) json["serverIPAddress"] = entry.serverIp;
    if (!entry.connection.empty()) json["connection"] = entry.connection;
    if (!entry.document.empty()) json["_document"] = StripCredentials(entry.document);
    // Still loading when the log was written: its sizes and time are those
    // it had reached.
    if (entry.unfinished) json["_unfinished"] = true;
    return json;
}

// Writes to path + ".part" and renames that over `path` only after every byte is written and close
// succeeds, so `path` never holds half a file. On any failure the temporary file is unlinked and
// `path` is left as it was.
bool WriteFileAtomically(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".part";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // A write that returns 0 counts as a failure, so a stalled write cannot loop forever.
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // Close runs even after a failed write, so the descriptor is always released.
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

}  // namespace

// Cookie and authorization values become "(removed)". Address headers keep their value but lose
// any user info, and all other headers pass through unchanged.
std::string SanitizedHeaderValue(const std::string& name, const std::string& value) {
    for (const char* secret : {"cookie", "set-cookie", "authorization", "proxy-authorization"})
        if (EqualsNoCase(name, secret)) return "(removed)";
    // Addresses in these may carry a user and password of their own.
    for (const char* address : {"location", "referer", "content-location"})
        if (EqualsNoCase(name, address)) return StripCredentials(value);
    return value;
}

std::string StripCredentials(const std::string& url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    const std::size_t start = scheme + 3;
    const std::size_t end = url.find_first_of("/?#", start);
    const std::size_t authorityEnd = end == std::string::npos ? url.size() : end;
    const std::size_t at = url.rfind('@', authorityEnd == 0 ? 0 : authorityEnd - 1);
    if (at == std::string::npos || at < start) return url;
    return url.substr(0, start) + url.substr(at + 1);
}

// Formats milliseconds as UTC ISO 8601 with milliseconds: 1500 gives "1970-01-01T00:00:01.500Z".
std::string IsoTime(std::int64_t unixMs) {
    const std::time_t seconds = static_cast<std::time_t>(unixMs / 1000);
    const int millis = static_cast<int>(unixMs % 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
    return text;
}

std::string WriteHar(const std::vector<Page>& pages, const std::vector<Entry>& entries,
                     const Creator& creator, std::size_t dropped) {
    ordered_json log;
    log["version"] = "1.2";
    log["creator"] = {{"name", creator.name}, {"version", creator.version}};
    ordered_json pageList = ordered_json::array();
    for (const Page& page : pages) pageList.push_back(PageJson(page));
    log["pages"] = std::move(pageList);
    // Transfers are logged as they end; the archive lists them as they began.
    std::vector<const Entry*> byStart;
    byStart.reserve(entries.size());
    for (const Entry& entry : entries) byStart.push_back(&entry);
    // stable_sort keeps the logging order for entries that started at the same millisecond.
    std::stable_sort(byStart.begin(), byStart.end(),
                     [](const Entry* a, const Entry* b) { return a->startedMs < b->startedMs; });
    ordered_json entryList = ordered_json::array();
    for (const Entry* entry : byStart) entryList.push_back(EntryJson(*entry));
    log["entries"] = std::move(entryList);
    // When entries were dropped, a comment records how many were lost.
    if (dropped)
        log["comment"] = std::to_string(dropped) + " more requests were not recorded (log full)";
    ordered_json har;
    har["log"] = std::move(log);
    // Servers send what they like in headers; bytes that are not UTF-8 must
    // not cost the whole archive.
    return har.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string WriteHar(const NetworkLog& log, const Creator& creator) {
    return WriteHar(log.Pages(), log.Entries(), creator, log.Dropped());
}

std::string WriteWaterfallPage(const std::string& harJson) {
    // Inside a script element only "</" could end it early; "<" never
    // appears outside JSON strings, where \u003c means the same.
    std::string embedded;
    // Each '<' grows into six characters, so the reserve is only a first guess.
    embedded.reserve(harJson.size() + 64);
    for (char c : harJson) {
        if (c == '<')
            embedded += "\\u003c";
        else
            embedded += c;
    }
    std::string page = kWaterfallTemplate;
    const std::string marker = "__HAR_JSON__";
    const std::size_t at = page.find(marker);
    // Only the first marker is replaced. A template without the marker is returned unchanged.
    if (at != std::string::npos) page.replace(at, marker.size(), embedded);
    return page;
}

bool SaveHarFiles(const NetworkLog& log, const std::string& harPath, const std::string& pagePath,
                  const Creator& creator) {
    const std::string har = WriteHar(log, creator);
    const bool harWritten = WriteFileAtomically(harPath, har);
    // The page is attempted even when the archive failed to write. The result is true only when
    // both files were written.
    const bool pageWritten = WriteFileAtomically(pagePath, WriteWaterfallPage(har));
    return harWritten && pageWritten;
}

}  // namespace netlog
