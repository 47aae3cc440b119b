// The wide printf formatter. Numbers are rendered by the C library's narrow
// snprintf from a rebuilt conversion spec (ASCII output, widened here);
// strings and characters are handled here so that "%s" takes wide text.
#include <text/format.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "iconv_converter.h"

namespace {

// Writes into a fixed buffer and remembers whether anything was cut.
class BufferSink {
public:
    // The last slot is kept for the terminating zero, so a buffer of 4 holds 3 characters.
    // VFormatWideTo refuses a count of 0 before building a sink.
    BufferSink(wchar_t* buffer, std::size_t count)
        : buffer_(buffer), capacity_(count ? count - 1 : 0) {}
    void Put(wchar_t ch) {
        // Characters past capacity are dropped rather than ending the run, so formatting goes on
        // to the end and consumes every argument.
        if (length_ < capacity_)
            buffer_[length_++] = ch;
        else
            cut_ = true;
    }
    void Put(const wchar_t* text, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) Put(text[i]);
    }
    // Example: count 4 with "hello" leaves "hel" plus a zero and returns -1. The zero is written
    // even when text was cut.
    int Finish() {
        buffer_[length_] = L'\0';
        return cut_ ? -1 : static_cast<int>(length_);
    }

private:
    wchar_t* buffer_;
    std::size_t capacity_;
    std::size_t length_ = 0;
    bool cut_ = false;
};

// Grows without limit; this is the sink behind VFormatWide.
class StringSink {
public:
    void Put(wchar_t ch) { text_ += ch; }
    void Put(const wchar_t* text, std::size_t n) { text_.append(text, n); }
    std::wstring Take() { return std::move(text_); }

private:
    std::wstring text_;
};

struct Spec {
    bool left = false, plus = false, space = false, zero = false, alt = false;
    // -1 means not given. A value taken from "*" can also land here.
    int width = -1, precision = -1;
    // Only the integer and floating conversions read this. Default means a 32-bit int.
    enum Size { Default, Short, Char, Long64, SizeT, LongDouble } size = Default;
    bool narrow_text = false;  // "%hs", "%S": the argument is narrow text
    bool wide_text = false;    // "%ls", "%ws": wide even in narrow formats
};

template <class Sink>
void Pad(Sink& sink, int count, wchar_t ch) {
    for (int i = 0; i < count; ++i) sink.Put(ch);
}

// Precision cuts the text to that many characters before padding. Width 5 on "ab" gives "   ab",
// or "ab   " with "-". The zero flag pads with '0', and only on the left.
template <class Sink>
void PutText(Sink& sink, const Spec& spec, const wchar_t* text, std::size_t length) {
    if (spec.precision >= 0 && static_cast<std::size_t>(spec.precision) < length)
        length = spec.precision;
    const int padding =
        spec.width > static_cast<int>(length) ? spec.width - static_cast<int>(length) : 0;
    if (!spec.left) Pad(sink, padding, spec.zero ? L'0' : L' ');
    sink.Put(text, length);
    if (spec.left) Pad(sink, padding, L' ');
}

template <class Sink>
void PutNumber(Sink& sink, const Spec& spec, char conversion, va_list& args) {
    char format[40];  // "%", five flags, two numbers of up to ten digits, "ll", the conversion
    char* f = format;
    *f++ = '%';
    if (spec.left) *f++ = '-';
    if (spec.plus) *f++ = '+';
    if (spec.space) *f++ = ' ';
    if (spec.zero) *f++ = '0';
    if (spec.alt) *f++ = '#';
    // The flags, width and precision are copied into a narrow spec. The length letters and the
    // conversion are appended below, once the argument type is known.
    if (spec.width >= 0) f += std::snprintf(f, 12, "%d", spec.width);
    if (spec.precision >= 0) f += std::snprintf(f, 13, ".%d", spec.precision);
    // As long as the width or the precision asks: a fixed buffer would cut
    // "%600d" short.
    std::string out;
    // The first snprintf measures and the second writes, so output of any length fits. A failed or
    // empty rendering leaves out empty.
    auto render = [&](auto value) {
        const int length = std::snprintf(nullptr, 0, format, value);
        if (length <= 0) return;
        out.resize(static_cast<std::size_t>(length) + 1);
        std::snprintf(out.data(), out.size(), format, value);
        out.resize(static_cast<std::size_t>(length));
    };
    const bool is_float = std::strchr("eEfFgGaA", conversion) != nullptr;
    // Long double gets "L" in the rebuilt spec. Every other floating conversion reads a double,
    // which is what varargs promote a float to.
    if (is_float) {
        if (spec.size == Spec::LongDouble) {
            *f++ = 'L';
            *f++ = conversion;
            *f = '\0';
            render(va_arg(args, long double));
        } else {
            *f++ = conversion;
            *f = '\0';
            render(va_arg(args, double));
        }
    } else if (conversion == 'p') {
        *f++ = 'p';
        *f = '\0';
        render(va_arg(args, void*));
    } else {
        // Every integer is rendered with "ll" from a long long, whatever size was read, so one
        // snprintf path serves all widths: "%5lu" becomes "%5llu".
        const bool is_signed = conversion == 'd' || conversion == 'i';
        *f++ = 'l';
        *f++ = 'l';
        *f++ = conversion;
        *f = '\0';
        long long value;
        // "l" does not widen: a long of the platform is 32 bits.
        switch (spec.size) {
            case Spec::Long64:
                value = va_arg(args, long long);
                break;
            case Spec::SizeT:
                value = static_cast<long long>(va_arg(args, std::size_t));
                break;
            case Spec::Short:
                // The argument arrives promoted to int and is cut back here. "%hd" with 70000
                // prints 4464, and "%hu" with -1 prints 65535.
                value = is_signed ? static_cast<short>(va_arg(args, int))
                                  : static_cast<unsigned short>(va_arg(args, int));
                break;
            case Spec::Char:
                // "%hhd" with 200 prints -56.
                value = is_signed ? static_cast<signed char>(va_arg(args, int))
                                  : static_cast<unsigned char>(va_arg(args, int));
                break;
            // Covers "l", "I32" and no size at all, reading 32 bits as int or unsigned int.
            default:
                value = is_signed ? static_cast<long long>(va_arg(args, int))
                                  : static_cast<long long>(va_arg(args, unsigned int));
                break;
        }
        // Unsigned conversions are cast back, so snprintf sees an unsigned long long. A size_t or
        // an unsigned 32-bit value keeps its bits through the long long.
        if (is_signed)
            render(value);
        else
            render(static_cast<unsigned long long>(value));
    }
    // The rebuilt specs produce ASCII, so each byte widens to the same character.
    for (const char c : out) sink.Put(static_cast<wchar_t>(static_cast<unsigned char>(c)));
}

// Digits of a width or precision; a number past what an int holds stays at
// the largest one.
int ReadAmount(const wchar_t*& p) {
    // Example: "123x" yields 123 and leaves p on 'x'.
    int amount = 0;
    for (; *p >= L'0' && *p <= L'9'; ++p) {
        const int digit = *p - L'0';
        amount = amount > (INT_MAX - digit) / 10 ? INT_MAX : amount * 10 + digit;
    }
    return amount;
}

template <class Sink>
void Format(Sink& sink, const wchar_t* format, va_list args_in) {
    va_list args;
    // Works on a copy, so the caller's list is left as it was. The copy is ended after the loop.
    va_copy(args, args_in);
    // A null format gives empty output.
    for (const wchar_t* p = format; p && *p; ++p) {
        if (*p != L'%') {
            sink.Put(*p);
            continue;
        }
        // start remembers the '%' so an unknown conversion can be echoed whole.
        const wchar_t* start = p++;
        if (*p == L'%') {
            sink.Put(L'%');
            continue;
        }
        Spec spec;
        for (;; ++p) {
            if (*p == L'-')
                spec.left = true;
            else if (*p == L'+')
                spec.plus = true;
            else if (*p == L' ')
                spec.space = true;
            else if (*p == L'0')
                spec.zero = true;
            else if (*p == L'#')
                spec.alt = true;
            else
                break;
        }
        if (*p == L'*') {
            // A negative width from "*" means left-justified with its magnitude. INT_MIN maps to
            // INT_MAX because negating it would overflow.
            spec.width = va_arg(args, int);
            if (spec.width < 0)
                spec.left = true, spec.width = spec.width == INT_MIN ? INT_MAX : -spec.width;
            ++p;
        } else if (*p >= L'0' && *p <= L'9') {
            spec.width = ReadAmount(p);
        }
        if (*p == L'.') {
            ++p;
            spec.precision = 0;
            if (*p == L'*') {
                // A negative precision from "*" stays negative, and every later check reads that
                // as no precision.
                spec.precision = va_arg(args, int);
                ++p;
            } else {
                spec.precision = ReadAmount(p);
            }
        }
        // Longer prefixes are tested first: "I64" and "I32" before a lone "I", "ll" before "l",
        // "hh" before "h". "I32" changes nothing, since the default is already 32 bits.
        if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') {
            spec.size = Spec::Long64, p += 3;
        } else if (p[0] == L'I' && p[1] == L'3' && p[2] == L'2') {
            p += 3;
        } else if (p[0] == L'l' && p[1] == L'l') {
            spec.size = Spec::Long64, p += 2;
        } else if (p[0] == L'h' && p[1] == L'h') {
            spec.size = Spec::Char, spec.narrow_text = true, p += 2;
        } else if (*p == L'l' || *p == L'w') {
            // "l" and "w" mark text as wide but leave the integer size at Default, so "%ld" reads
            // an int.
            spec.wide_text = true, ++p;
        } else if (*p == L'h') {
            spec.size = Spec::Short, spec.narrow_text = true, ++p;
        } else if (*p == L'z' || *p == L'I') {
            spec.size = Spec::SizeT, ++p;
        } else if (*p == L'L') {
            spec.size = Spec::LongDouble, ++p;
        }
        const wchar_t conversion = *p;
        switch (conversion) {
            case L's':
            case L'S': {
                // "%s" is narrow only with "h" or "hh". "%S" is narrow unless "l" or "w" is given.
                const bool narrow = conversion == L'S' ? !spec.wide_text : spec.narrow_text;
                if (narrow) {
                    const char* text = va_arg(args, const char*);
                    if (!text) text = "(null)";
                    std::size_t length = std::strlen(text);
                    if (spec.precision >= 0 && static_cast<std::size_t>(spec.precision) < length)
                        length = spec.precision;  // precision counts bytes of narrow text
                    // Narrow text is always read as code page 936, whatever crt::setlocale chose.
                    // A precision that cuts inside a double-byte character leaves a U+FFFD at the
                    // end.
                    auto wide =
                        text_detail::Decode(936, text, length, text_detail::OnInvalid::Replace)
                            .text;
                    // Precision was already applied in bytes, so it is cleared to keep PutText
                    // from cutting again in characters.
                    Spec whole = spec;
                    whole.precision = -1;
                    PutText(sink, whole, wide.data(), wide.size());
                } else {
                    const wchar_t* text = va_arg(args, const wchar_t*);
                    if (!text) text = L"(null)";
                    PutText(sink, spec, text, std::wcslen(text));
                }
                break;
            }
            case L'c':
            case L'C': {
                const int value = va_arg(args, int);
                const bool narrow = conversion == L'C' ? !spec.wide_text : spec.narrow_text;
                wchar_t ch = static_cast<wchar_t>(value);
                // The byte is decoded alone, so a lead byte of a double-byte character cannot
                // complete and becomes U+FFFD.
                if (narrow) {
                    char byte = static_cast<char>(value);
                    auto wide =
                        text_detail::Decode(936, &byte, 1, text_detail::OnInvalid::Replace).text;
                    ch = wide.empty() ? L'?' : wide[0];
                }
                Spec one = spec;
                // Precision means nothing for one character and is dropped; width still pads.
                one.precision = -1;
                PutText(sink, one, &ch, 1);
                break;
            }
            case L'd':
            case L'i':
            case L'u':
            case L'x':
            case L'X':
            case L'o':
            case L'e':
            case L'E':
            case L'f':
            case L'F':
            case L'g':
            case L'G':
            case L'a':
            case L'A':
            case L'p':
                // args is passed by reference, so the value read inside advances this same list.
                PutNumber(sink, spec, static_cast<char>(conversion), args);
                break;
            case L'n':
                (void)va_arg(args, int*);  // never written: a classic format-string hole
                break;
            default:
                // Unknown conversion: print it as it stands.
                sink.Put(start, static_cast<std::size_t>(p - start) + (*p ? 1 : 0));
                // A '%' at the very end arrives here with a zero conversion, and only the '%' is
                // printed. Stepping back lets the loop's ++p land on the terminator and stop.
                if (!*p) --p;
                break;
        }
    }
    va_end(args);
}

}  // namespace

std::wstring VFormatWide(const wchar_t* format, va_list args) {
    StringSink sink;
    Format(sink, format, args);
    return sink.Take();
}

std::wstring FormatWide(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::wstring text = VFormatWide(format, args);
    va_end(args);
    return text;
}

int VFormatWideTo(wchar_t* buffer, std::size_t count, const wchar_t* format, va_list args) {
    // Returns -1 without writing for a null buffer or a zero count.
    if (!buffer || count == 0) return -1;
    BufferSink sink(buffer, count);
    Format(sink, format, args);
    return sink.Finish();
}

int FormatWideTo(wchar_t* buffer, std::size_t count, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    int n = VFormatWideTo(buffer, count, format, args);
    va_end(args);
    return n;
}
