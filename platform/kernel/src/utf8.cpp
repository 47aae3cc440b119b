/*
 * Converts between wide strings and UTF-8. FromWide encodes each wchar_t as one code point and
 * puts U+FFFD in place of surrogates and values above 0x10FFFF. ToWide decodes bytes and rejects
 * overlong forms, surrogates and values out of range; the caller chooses whether a bad sequence
 * ends the result or becomes U+FFFD, and can learn whether one was seen. Each decoded code point
 * becomes one wchar_t.
 */
#include <kernel/utf8.h>

namespace utf8 {

std::string FromWide(std::wstring_view wide) {
    std::string out;
    // Each wide unit yields at least one byte, so the input length is a lower bound on the output.
    out.reserve(wide.size());
    for (wchar_t ch : wide) {
        auto c = static_cast<char32_t>(ch);
        // Each unit is taken alone, so a surrogate such as 0xD800 becomes U+FFFD, encoded as EF BF
        // BD.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Example: U+20AC gives 0xE0|0x2 = E2, 0x80|0x02 = 82 and 0x80|0x2C = AC.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::wstring ToWide(std::string_view bytes, bool stopAtInvalid, bool* hadInvalid) {
    std::wstring out;
    out.reserve(bytes.size());
    if (hadInvalid) *hadInvalid = false;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned char b = *p;
        if (b < 0x80) {
            out += static_cast<wchar_t>(b);
            ++p;
            continue;
        }
        int extra = -1;
        char32_t c = 0, min = 0;
        // 0xC0 and 0xC1 are left out because they only start overlong forms. Leads above 0xF4 and
        // stray continuation bytes keep extra at -1 and are treated as invalid.
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1, c = b & 0x1F, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2, c = b & 0x0F, min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3, c = b & 0x07, min = 0x10000;
        }
        int taken = 0;
        // Stops at the first byte that is not a continuation byte or at the end of input, so a
        // cut-off sequence leaves taken below extra.
        while (extra > 0 && taken < extra && p + 1 + taken < end && (p[1 + taken] & 0xC0) == 0x80)
            c = (c << 6) | (p[1 + taken++] & 0x3F);
        // min catches overlong forms: E0 80 80 decodes to 0, which is below 0x800.
        if (extra < 0 || taken < extra || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            if (hadInvalid) *hadInvalid = true;
            if (stopAtInvalid) return out;
            out += L'\uFFFD';
            // Skips the lead byte and the continuation bytes already read, so the byte that broke
            // the sequence is read again. Example: E2 82 41 gives U+FFFD, then 'A'.
            p += 1 + (extra > 0 ? taken : 0);
            continue;
        }
        out += static_cast<wchar_t>(c);
        p += 1 + extra;
    }
    return out;
}

}  // namespace utf8
