/*
 * Asks two public-address services over HTTP for this machine's address and a network description,
 * and cuts both out of the returned HTML into 32-byte blocks of ANSI text. LookupPublicAddress
 * tries the first service. It falls back to the second when the request fails, the reply is a 404,
 * or either block stays empty. Both page readers write through CopyIntoBlock, which keeps every
 * block zero-terminated.
 */
#include "public_address_lookup.h"

#include <site_constants.h>

#include <cstring>
#include <string>

#include "http_fetch.h"
#include "text_conversions.h"

namespace {

// At most 31 bytes and the terminating zero, cut at a character boundary.
void CopyIntoBlock(char* block, const std::string& text) {
    // CutAnsiText keeps at most 31 bytes, which leaves block[31] for the terminating zero.
    const std::string cut = CutAnsiText(text, kPublicAddressBlockSize - 1);
    std::memcpy(block, cut.data(), cut.size());
    block[cut.size()] = '\0';
}

}  // namespace

// Works on the raw page bytes, which the first service sends in the ANSI encoding, so nothing is
// converted. The address is copied only when "</code>" follows. The ';' search starts right after
// "<code>", not after the closing tag.
void ReadFirstServicePage(const char* text, char* address, char* network) {
    const std::string page(text ? text : "");
    const std::size_t code = page.find("<code>");
    if (code == std::string::npos) return;
    // 6 is the length of "<code>".
    std::string rest = page.substr(code + 6);
    const std::size_t close = rest.find("</code>");
    if (close != std::string::npos) CopyIntoBlock(address, rest.substr(0, close));
    const std::size_t semicolon = rest.find(';');
    if (semicolon == std::string::npos) return;
    rest = semicolon + 7 <= rest.size() ? rest.substr(semicolon + 7) : std::string();
    const std::size_t tag = rest.find('<');
    if (tag != std::string::npos) CopyIntoBlock(network, rest.substr(0, tag));
}

int ReadSecondServicePage(const char* page, char* address, char* network) {
    // The UTF-8 page becomes wide text, so the Chinese markers are found as whole characters.
    std::wstring text = Utf8ToWide(page ? page : "").GetString();
    const std::size_t marker = text.find(L"您的ip:");
    if (marker == std::wstring::npos) return 0;
    text = text.substr(marker);
    const std::size_t open = text.find(L'>');
    if (open == std::wstring::npos) return 0;
    text = text.substr(open + 1);
    const std::size_t end = text.find(L'<');
    if (end == std::wstring::npos) return 0;
    // The address is stored before the location is searched, so a return of 0 can still leave it
    // filled.
    CopyIntoBlock(address, WideToAnsi(text.substr(0, end).c_str()));

    const std::size_t from = text.find(L"来自:");
    if (from == std::wstring::npos) return 0;
    // 3 is the marker's length in wide characters.
    text = text.substr(from + 3);
    const std::size_t span = text.find(L"</span>");
    if (span == std::wstring::npos) return 0;
    text.resize(span);
    // One "&nbsp;" and one "+" per pass while the pass counter is below the
    // current length; the services pad the location with both.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (const auto at = text.find(L"&nbsp;"); at != std::wstring::npos) text.erase(at, 6);
        if (const auto at = text.find(L'+'); at != std::wstring::npos) text.erase(at, 1);
    }
    CopyIntoBlock(network, WideToAnsi(text.c_str()));
    return 1;
}

int LookupPublicAddress(char* address, char* network) {
    CHttpFetch fetch;
    HttpExchange exchange;
    exchange.url =
        std::string("http://") + site::kIp1Host + "/getip.php?action=getip&ip_url=locaIp";
    // Text found by the first service stays in the blocks unless the second service's reader
    // overwrites it.
    if (fetch.Perform(&exchange, FALSE) == CURLE_OK && exchange.status != 404) {
        ReadFirstServicePage(exchange.reply.c_str(), address, network);
        if (address[0] && network[0]) return 1;
    }
    exchange.Reset();
    exchange.url = std::string("http://") + site::kIp2Host + "/";
    if (fetch.Perform(&exchange, FALSE) != CURLE_OK) return 0;
    return ReadSecondServicePage(exchange.reply.c_str(), address, network);
}
