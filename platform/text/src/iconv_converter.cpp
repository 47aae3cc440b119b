#include "iconv_converter.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace text_detail {

namespace {

// One pair of descriptors per thread, opened on first use.
struct GbkDescriptors {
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

GbkDescriptors& Gbk() {
    thread_local GbkDescriptors descriptors;
    if (descriptors.to_wide == reinterpret_cast<iconv_t>(-1) ||
        descriptors.to_gbk == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("iconv cannot convert code page 936");
    return descriptors;
}

Decoded DecodeUtf8(const char* bytes, std::size_t length, OnInvalid policy) {
    Decoded out;
    out.text.reserve(length);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    const auto* end = p + length;
    while (p < end) {
        const unsigned char b = *p;
        if (b < 0x80) {
            out.text += static_cast<wchar_t>(b);
            ++p;
            continue;
        }
        int extra = 0;
        char32_t c = 0, min = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1, c = b & 0x1F, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2, c = b & 0x0F, min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3, c = b & 0x07, min = 0x10000;
        } else {
            extra = -1;
        }
        int taken = 0;
        if (extra > 0) {
            while (taken < extra && p + 1 + taken < end && (p[1 + taken] & 0xC0) == 0x80)
                c = (c << 6) | (p[1 + taken++] & 0x3F);
        }
        if (extra < 0 || taken < extra || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out.had_invalid = true;
            if (policy == OnInvalid::Stop) return out;
            out.text += L'\uFFFD';
            p += 1 + (extra > 0 ? taken : 0);
            continue;
        }
        out.text += static_cast<wchar_t>(c);
        p += 1 + extra;
    }
    return out;
}

Encoded EncodeUtf8(const wchar_t* text, std::size_t length) {
    Encoded out;
    out.bytes.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        auto c = static_cast<char32_t>(text[i]);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c < 0x80) {
            out.bytes += static_cast<char>(c);
        } else if (c < 0x800) {
            out.bytes += static_cast<char>(0xC0 | (c >> 6));
            out.bytes += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out.bytes += static_cast<char>(0xE0 | (c >> 12));
            out.bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out.bytes += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out.bytes += static_cast<char>(0xF0 | (c >> 18));
            out.bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out.bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out.bytes += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

Decoded DecodeGbk(const char* bytes, std::size_t length, OnInvalid policy) {
    Decoded out;
    iconv_t cd = Gbk().to_wide;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    out.text.resize(length);  // never more characters than bytes
    char* in = const_cast<char*>(bytes);
    std::size_t in_left = length;
    char* dst = reinterpret_cast<char*>(out.text.data());
    std::size_t dst_left = out.text.size() * sizeof(wchar_t);
    while (in_left > 0) {
        if (iconv(cd, &in, &in_left, &dst, &dst_left) != static_cast<std::size_t>(-1)) break;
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
    out.text.resize(out.text.size() - dst_left / sizeof(wchar_t));
    return out;
}

Encoded EncodeGbk(const wchar_t* text, std::size_t length, const std::string& default_char) {
    Encoded out;
    iconv_t cd = Gbk().to_gbk;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    out.bytes.resize(length * 2 + default_char.size() * length + 8);
    char* in = reinterpret_cast<char*>(const_cast<wchar_t*>(text));
    std::size_t in_left = length * sizeof(wchar_t);
    char* dst = out.bytes.data();
    std::size_t dst_left = out.bytes.size();
    while (in_left > 0) {
        if (iconv(cd, &in, &in_left, &dst, &dst_left) != static_cast<std::size_t>(-1)) break;
        if (errno != EILSEQ && errno != EINVAL) break;
        out.used_default = true;
        for (char ch : default_char) {
            *dst++ = ch;
            --dst_left;
        }
        in += sizeof(wchar_t);
        in_left -= sizeof(wchar_t);
    }
    out.bytes.resize(out.bytes.size() - dst_left);
    return out;
}

}  // namespace

Decoded Decode(unsigned codepage, const char* bytes, std::size_t length, OnInvalid policy) {
    return codepage == 65001 ? DecodeUtf8(bytes, length, policy) : DecodeGbk(bytes, length, policy);
}

Encoded Encode(unsigned codepage, const wchar_t* text, std::size_t length,
               const std::string& default_char) {
    return codepage == 65001 ? EncodeUtf8(text, length) : EncodeGbk(text, length, default_char);
}

std::size_t GbkCharLength(const unsigned char* bytes, std::size_t available) {
    if (available >= 2 && bytes[0] >= 0x81 && bytes[0] <= 0xFE) return 2;
    return 1;
}

}  // namespace text_detail
