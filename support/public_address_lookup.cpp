#include "public_address_lookup.h"

#include <site_constants.h>
#include <text/codepage.h>

#include <cstring>
#include <string>

#include "http_fetch.h"
#include "text_conversions.h"

namespace {

// Copies at most 31 bytes of GBK text into a block, never splitting a
// double-byte character.
void CopyIntoBlock(char* block, const std::string& text) {
    std::size_t n = 0;
    while (n < text.size()) {
        const auto lead = static_cast<unsigned char>(text[n]);
        const std::size_t step = (lead >= 0x81 && lead <= 0xFE && n + 1 < text.size()) ? 2 : 1;
        if (n + step > kPublicAddressBlockSize - 1) break;
        n += step;
    }
    std::memcpy(block, text.data(), n);
    block[n] = '\0';
}

std::string WideToAnsiText(const std::wstring& text) {
    if (text.empty()) return std::string();
    const int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    if (size > 0)
        WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(),
                            size, nullptr, nullptr);
    return bytes;
}

}  // namespace

void ReadFirstServicePage(const char* text, char* address, char* network) {
    const std::string page(text ? text : "");
    const std::size_t code = page.find("<code>");
    if (code == std::string::npos) return;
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
    std::wstring text = Utf8ToWide(page ? page : "").GetString();
    const std::size_t marker = text.find(L"您的ip:");
    if (marker == std::wstring::npos) return 0;
    text = text.substr(marker);
    const std::size_t open = text.find(L'>');
    if (open == std::wstring::npos) return 0;
    text = text.substr(open + 1);
    const std::size_t end = text.find(L'<');
    if (end == std::wstring::npos) return 0;
    CopyIntoBlock(address, WideToAnsiText(text.substr(0, end)));

    const std::size_t from = text.find(L"来自:");
    if (from == std::wstring::npos) return 0;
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
    CopyIntoBlock(network, WideToAnsiText(text));
    return 1;
}

int LookupPublicAddress(char* address, char* network) {
    CHttpFetch fetch;
    HttpExchange exchange;
    exchange.url =
        std::string("http://") + site::kIp1Host + "/getip.php?action=getip&ip_url=locaIp";
    if (fetch.Perform(&exchange, FALSE) == CURLE_OK && exchange.status != 404) {
        ReadFirstServicePage(exchange.reply.c_str(), address, network);
        if (address[0] && network[0]) return 1;
    }
    exchange.Reset();
    exchange.url = std::string("http://") + site::kIp2Host + "/";
    if (fetch.Perform(&exchange, FALSE) != CURLE_OK) return 0;
    return ReadSecondServicePage(exchange.reply.c_str(), address, network);
}
