#include "url_resolve.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>

namespace browser {
namespace {

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

bool IsAsciiWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Attribute values are trimmed and lose their tabs and line breaks before
// they are read as addresses; pages wrap long ones.
std::string Clean(std::string_view text) {
    while (!text.empty() && IsAsciiWhitespace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsAsciiWhitespace(text.back())) text.remove_suffix(1);
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
    return out;
}

std::optional<std::string> HttpOnly(CURLU* url) {
    char* scheme = nullptr;
    if (curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return std::nullopt;
    const std::string s = scheme;
    curl_free(scheme);
    if (s != "http" && s != "https") return std::nullopt;
    curl_url_set(url, CURLUPART_FRAGMENT, nullptr, 0);
    // Host names are compared without case; one spelling keeps a part that a
    // page names twice from being fetched twice.
    char* host = nullptr;
    if (curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        std::string lower = host;
        curl_free(host);
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        curl_url_set(url, CURLUPART_HOST, lower.c_str(), 0);
    }
    char* text = nullptr;
    if (curl_url_get(url, CURLUPART_URL, &text, 0) != CURLUE_OK) return std::nullopt;
    std::string out = text;
    curl_free(text);
    return out;
}

}  // namespace

std::optional<std::string> ResolveHttpUrl(const std::string& base, std::string_view reference) {
    const std::string ref = Clean(reference);
    if (ref.empty()) return std::nullopt;
    Url url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    // A bare fragment names the base itself; the URL API would drop the
    // base's last segment and query instead.
    if (ref.front() != '#' &&
        curl_url_set(url.get(), CURLUPART_URL, ref.c_str(), CURLU_URLENCODE) != CURLUE_OK)
        return std::nullopt;
    return HttpOnly(url.get());
}

std::optional<std::string> NormalizeHttpUrl(std::string_view address) {
    const std::string text = Clean(address);
    Url url(curl_url());
    if (!url || text.empty() ||
        curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_URLENCODE) != CURLUE_OK)
        return std::nullopt;
    return HttpOnly(url.get());
}

}  // namespace browser
