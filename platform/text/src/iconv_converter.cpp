/*
 * Converts between wide text and code page 936 through iconv, and between wide text and UTF-8
 * through the kernel's utf8 helpers. Decode and Encode choose the route from the code page number
 * and treat anything other than 65001 as 936. The GBK path uses one pair of iconv descriptors per
 * thread, opened on that thread's first use. The descriptors are reset before each conversion so
 * no conversion state carries over. Both GBK routines size their output for the worst case,
 * convert, then trim to what was written. GbkCharLength lets callers step through encoded GBK
 * without splitting a character.
 */
#include "iconv_converter.h"

#include <iconv.h>
#include <kernel/utf8.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace text_detail {

namespace {

// One pair of descriptors per thread, opened on first use.
struct GbkDescriptors {
    // -1 is iconv_open's failure value, so the destructor closes only descriptors that opened.
    iconv_t to_wide = reinterpret_cast<iconv_t>(-1);
    iconv_t to_gbk = reinterpret_cast<iconv_t>(-1);
    GbkDescriptors() {
        to_wide = iconv_open("WCHAR_T", "CP936");
        to_gbk = iconv_open("CP936", "WCHAR_T");
    }
    ~GbkDescriptors() {
        if (to_wide != reinterpret_cast<iconv_t>(-1)) iconv_close(to_wide);
        if (to_gbk != reinterpret_cast<iconv_t>(-1)) iconv_close(to_gbk);
    }
};

// The check runs on every call, so a thread whose descriptors failed to open gets the exception
// each time.
GbkDescriptors& Gbk() {
    thread_local GbkDescriptors descriptors;
    if (descriptors.to_wide == reinterpret_cast<iconv_t>(-1) ||
        descriptors.to_gbk == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("iconv cannot convert code page 936");
    return descriptors;
}

Decoded DecodeGbk(const char* bytes, std::size_t length, OnInvalid policy) {
    Decoded out;
    iconv_t cd = Gbk().to_wide;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // The output is trimmed to what was written once conversion ends.
    out.text.resize(length);  // never more characters than bytes
    char* in = const_cast<char*>(bytes);
    std::size_t in_left = length;
    char* dst = reinterpret_cast<char*>(out.text.data());
    std::size_t dst_left = out.text.size() * sizeof(wchar_t);
    while (in_left > 0) {
        // A successful return means all the input was converted.
        if (iconv(cd, &in, &in_left, &dst, &dst_left) != static_cast<std::size_t>(-1)) break;
        // Any other error, such as a full output, ends the loop and keeps what was converted so
        // far.
        if (errno != EILSEQ && errno != EINVAL) break;
        // Not a character of the code page (or cut off at the end).
        out.had_invalid = true;
        if (policy == OnInvalid::Stop) break;
        *reinterpret_cast<wchar_t*>(dst) = L'\uFFFD';
        dst += sizeof(wchar_t);
        dst_left -= sizeof(wchar_t);
        ++in;
        --in_left;
    }
    // dst_left counts unused bytes, so dividing by sizeof(wchar_t) gives the unused characters to
    // drop.
    out.text.resize(out.text.size() - dst_left / sizeof(wchar_t));
    return out;
}

// glibc's iconv drops the Unicode tag characters (U+E0000 to U+E007F)
// without a word instead of failing on them; code page 936 cannot hold them,
// so they get the default character like any other such character.
bool IsTagCharacter(wchar_t ch) {
    const auto code = static_cast<std::uint32_t>(ch);
    return code >= 0xE0000 && code <= 0xE007F;
}

// Writes the whole default string and marks the result. Callers make one call per unconvertible
// character.
void PutDefault(Encoded& out, const std::string& default_char, char*& dst, std::size_t& dst_left) {
    out.used_default = true;
    for (char ch : default_char) {
        *dst++ = ch;
        --dst_left;
    }
}

Encoded EncodeGbk(const wchar_t* text, std::size_t length, const std::string& default_char) {
    Encoded out;
    iconv_t cd = Gbk().to_gbk;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Allows two bytes per character, plus the full default string for every character, plus 8
    // spare bytes.
    out.bytes.resize(length * 2 + default_char.size() * length + 8);
    char* dst = out.bytes.data();
    std::size_t dst_left = out.bytes.size();
    std::size_t start = 0;
    while (start < length) {
        // Tag characters are replaced before iconv sees them, with one default each.
        if (IsTagCharacter(text[start])) {
            PutDefault(out, default_char, dst, dst_left);
            ++start;
            continue;
        }
        // Each run between tag characters goes to iconv in one pass.
        std::size_t end = start;
        while (end < length && !IsTagCharacter(text[end])) ++end;
        char* in = reinterpret_cast<char*>(const_cast<wchar_t*>(text + start));
        std::size_t in_left = (end - start) * sizeof(wchar_t);
        while (in_left > 0) {
            if (iconv(cd, &in, &in_left, &dst, &dst_left) != static_cast<std::size_t>(-1)) break;
            if (errno != EILSEQ && errno != EINVAL) break;
            // Replaces the one wide character iconv stopped at and carries on with the next.
            PutDefault(out, default_char, dst, dst_left);
            in += sizeof(wchar_t);
            in_left -= sizeof(wchar_t);
        }
        start = end;
    }
    out.bytes.resize(out.bytes.size() - dst_left);
    return out;
}

}  // namespace

Decoded Decode(unsigned codepage, const char* bytes, std::size_t length, OnInvalid policy) {
    if (codepage != 65001) return DecodeGbk(bytes, length, policy);
    Decoded out;
    out.text =
        utf8::ToWide(std::string_view(bytes, length), policy == OnInvalid::Stop, &out.had_invalid);
    return out;
}

Encoded Encode(unsigned codepage, const wchar_t* text, std::size_t length,
               const std::string& default_char) {
    if (codepage != 65001) return EncodeGbk(text, length, default_char);
    Encoded out;
    // used_default stays false, because the UTF-8 path never uses the default string.
    out.bytes = utf8::FromWide(std::wstring_view(text, length));
    return out;
}

// Only the lead byte is checked: 0x81 to 0xFE with a second byte present counts as 2, while a lone
// 0x81 at the end counts as 1. The trail byte is not validated.
std::size_t GbkCharLength(const unsigned char* bytes, std::size_t available) {
    if (available >= 2 && bytes[0] >= 0x81 && bytes[0] <= 0xFE) return 2;
    return 1;
}

}  // namespace text_detail
