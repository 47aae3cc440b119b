// The wide formatter and the report writer with text from outside: the
// report's own formats with any wide text as "%s" values (checked against
// plain substitution, whole and cut into small buffers), conversion specs
// built from the input (checked against the C library's wide printf), and
// the entry that lands in a report file.
#include <report_log.h>
#include <text/codepage.h>
#include <text/crt_locale.h>
#include <text/format.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fuzz_check.h"

namespace {

// Formats of the report's entries that take text from outside; their
// values are "%s" texts and "%d" numbers in order.
constexpr std::array kReportFormats = {
    L"%s",
    L"%s\r\n",
    L"%s|",
    L"nslookup %s\r\nreturn: \r\nHost:%s\r\nIP List:%s\r\n",
    L"\r\nIP Address: %s\r\nGateWay: %s\r\nDHCP Server: %s\r\nDNS Server: %s\r\n\r\n",
    L"New Interface Parse Result:\r\nCurl Return: %d.\r\nContent: %s",
    L"\r\nRequest URL:%s\r\n\r\n",
    L"\r\nResponse From URL: %s\r\nResponseHeader: %sRedirect To: %s\r\n\r\n",
    L"Load %s From Cache.\r\nCache Path: %s\r\n",
    L"\r\nHttp Error Occurs When Request %s \r\nHttp Error Code: %d\r\n\r\n",
    L"Speed %d KB/s, %ld bytes, %s\r\n",
};

struct Values {
    std::array<std::wstring, 4> texts;
    int number = 0;
};

// What the format gives, by plain substitution in the order of the specs.
std::wstring Substitute(const wchar_t* format, const Values& v) {
    std::wstring out;
    std::size_t text = 0;
    for (const wchar_t* p = format; *p; ++p) {
        if (*p != L'%') {
            out += *p;
        } else if (p[1] == L's') {
            out += v.texts[text++];
            ++p;
        } else {
            // %d or %ld: every number spec is given the one number.
            out += std::to_wstring(v.number);
            p += p[1] == L'l' ? 2 : 1;
        }
    }
    return out;
}

std::wstring FormatReport(std::size_t which, const Values& v) {
    const wchar_t* f = kReportFormats[which];
    const wchar_t *a = v.texts[0].c_str(), *b = v.texts[1].c_str(), *c = v.texts[2].c_str(),
                  *d = v.texts[3].c_str();
    switch (which) {
        case 5:
            return FormatWide(f, v.number, a);
        case 9:
            return FormatWide(f, a, v.number);
        case 10:
            return FormatWide(f, v.number, v.number, a);
        default:
            return FormatWide(f, a, b, c, d);
    }
}

int FormatReportTo(std::size_t which, const Values& v, wchar_t* buffer, std::size_t count) {
    const wchar_t* f = kReportFormats[which];
    const wchar_t *a = v.texts[0].c_str(), *b = v.texts[1].c_str(), *c = v.texts[2].c_str(),
                  *d = v.texts[3].c_str();
    switch (which) {
        case 5:
            return FormatWideTo(buffer, count, f, v.number, a);
        case 9:
            return FormatWideTo(buffer, count, f, a, v.number);
        case 10:
            return FormatWideTo(buffer, count, f, v.number, v.number, a);
        default:
            return FormatWideTo(buffer, count, f, a, b, c, d);
    }
}

// Values 0 separate the texts; other 32-bit values, surrogates and values
// past Unicode included, are characters.
Values ReadValues(const std::uint8_t* data, std::size_t size) {
    Values v;
    std::size_t text = 0;
    for (std::size_t i = 0; i + 4 <= size; i += 4) {
        std::uint32_t c;
        std::memcpy(&c, data + i, 4);
        if (c == 0) {
            if (++text == v.texts.size()) break;
            continue;
        }
        v.texts[text] += static_cast<wchar_t>(c);
    }
    return v;
}

void CheckReportFormats(std::size_t which, const Values& v) {
    const std::wstring expected = Substitute(kReportFormats[which], v);
    FUZZ_CHECK(FormatReport(which, v) == expected);
    // No buffer at all: nothing may be written.
    const int none = FormatReportTo(which, v, nullptr, 0);
    FUZZ_CHECK(none == -1 || none == static_cast<int>(expected.size()));
    for (std::size_t count : {std::size_t{1}, expected.size() / 2 + 1, expected.size() + 1}) {
        std::vector<wchar_t> buffer(count);
        const int length = FormatReportTo(which, v, buffer.data(), count);
        const bool fits = count > expected.size();
        FUZZ_CHECK(length == (fits ? static_cast<int>(expected.size()) : -1));
        const std::size_t kept = fits ? expected.size() : count - 1;
        FUZZ_CHECK(buffer[kept] == L'\0');
        FUZZ_CHECK(expected.compare(0, kept, buffer.data(), kept) == 0);
    }
}

// Widths and precisions: small ones, and some long enough to need more
// room than a line.
int Amount(std::uint8_t b) { return b < 100 ? b : (b - 100) * 40; }

// A spec from the input: flags, width and precision,
// and either a text or a number conversion; six values of that kind follow,
// so that every spec has its value.
void CheckBuiltSpecs(const std::uint8_t* data, std::size_t size, const Values& v) {
    std::wstring ours, theirs;
    const bool texts = size > 0 && (data[0] & 1);
    for (std::size_t i = 1; i + 3 < size && i < 64; i += 4) {
        std::wstring spec = L"%";
        const unsigned flags = data[i];
        if (flags & 1) spec += L'-';
        if (!texts) {
            if (flags & 2) spec += L'+';
            if (flags & 4) spec += L' ';
            if (flags & 8) spec += L'0';
            if (flags & 16) spec += L'#';
        }
        if (data[i + 1] < 200) spec += std::to_wstring(Amount(data[i + 1]));
        if (data[i + 2] < 200) spec += L'.' + std::to_wstring(Amount(data[i + 2]));
        static constexpr wchar_t kNumbers[] = L"diuxXo";
        const wchar_t conversion = texts ? L's' : kNumbers[data[i + 3] % 6];
        ours += L"<" + spec + conversion;
        // Ours is the platform's wide printf: "%s" is wide, which the C
        // library spells "%ls".
        theirs += L"<" + spec + (conversion == L's' ? L"ls" : std::wstring(1, conversion));
    }
    if (ours.empty()) return;
    // Room for sixteen specs of the widest kind; left unfilled, it is only
    // written to.
    constexpr std::size_t kRoom = 1 << 18;
    const auto room = std::make_unique_for_overwrite<wchar_t[]>(kRoom);
    const std::span<wchar_t> expected(room.get(), kRoom);
    int n;
    if (texts) {
        const wchar_t *a = v.texts[0].c_str(), *b = v.texts[1].c_str(), *c = v.texts[2].c_str(),
                      *d = v.texts[3].c_str();
        n = std::swprintf(expected.data(), expected.size(), theirs.c_str(), a, b, c, d, a, b, c, d,
                          a, b, c, d, a, b, c, d);
        if (n < 0) return;  // the C library refuses some characters
        FUZZ_CHECK(FormatWide(ours.c_str(), a, b, c, d, a, b, c, d, a, b, c, d, a, b, c, d) ==
                   std::wstring(expected.data(), static_cast<std::size_t>(n)));
    } else {
        const int x = v.number, y = -v.number - 1, z = static_cast<int>(v.texts[0].size());
        const int w = v.number ^ 0x5a5a5a5a;
        const int args[16] = {x, y, z, w, x, y, z, w, x, y, z, w, x, y, z, w};
        std::wstring safe = ours;
        n = std::swprintf(expected.data(), expected.size(), theirs.c_str(), args[0], args[1],
                          args[2], args[3], args[4], args[5], args[6], args[7], args[8], args[9],
                          args[10], args[11], args[12], args[13], args[14], args[15]);
        FUZZ_CHECK(n >= 0);
        FUZZ_CHECK(FormatWide(safe.c_str(), args[0], args[1], args[2], args[3], args[4], args[5],
                              args[6], args[7], args[8], args[9], args[10], args[11], args[12],
                              args[13], args[14], args[15]) ==
                   std::wstring(expected.data(), static_cast<std::size_t>(n)));
    }
}

// The report file: each Write appends the stamp, the text in code page 936
// ("?" for what it cannot hold) and one LF, however long the text is.
CReportLog g_log;
std::string g_path;

void FixedTime(SYSTEMTIME* time) {
    *time = SYSTEMTIME{};
    time->wHour = 23;
    time->wMinute = 59;
    time->wSecond = 59;
    time->wMilliseconds = 999;
}

void CheckReportEntry(const std::wstring& text) {
    if (g_log.GetLength() > (1 << 20)) {
        g_log.Close();
        FUZZ_CHECK(g_log.Open(std::wstring(g_path.begin(), g_path.end()).c_str()));
    }
    const LONG before = g_log.GetLength();
    g_log.Write(L"%s", text.c_str());
    const LONG after = g_log.GetLength();
    const std::size_t chars = std::wcslen(text.c_str());
    const int bytes = chars ? WideCharToMultiByte(CP_GBK, 0, text.c_str(), static_cast<int>(chars),
                                                  nullptr, 0, nullptr, nullptr)
                            : 0;
    FUZZ_CHECK(after - before == 16 + bytes + 1);

    std::string entry(static_cast<std::size_t>(after - before), '\0');
    FILE* file = std::fopen(g_path.c_str(), "rb");
    FUZZ_CHECK(file);
    std::fseek(file, before, SEEK_SET);
    FUZZ_CHECK(std::fread(entry.data(), 1, entry.size(), file) == entry.size());
    std::fclose(file);
    FUZZ_CHECK(entry.compare(0, 16, "[23:59:59:0999]\t") == 0);
    FUZZ_CHECK(entry.back() == '\n');
    std::vector<char> expected(static_cast<std::size_t>(bytes) + 1);
    if (bytes)
        WideCharToMultiByte(CP_GBK, 0, text.c_str(), static_cast<int>(chars), expected.data(),
                            bytes, nullptr, nullptr);
    FUZZ_CHECK(entry.compare(16, static_cast<std::size_t>(bytes), expected.data(),
                             static_cast<std::size_t>(bytes)) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_path = FuzzScratchDirectory("report") + "/report.txt";
    CReportLog::SetTimeSource(FixedTime);
    FUZZ_CHECK(g_log.Open(std::wstring(g_path.begin(), g_path.end()).c_str()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    Values v = ReadValues(data + 2, size - 2);
    v.number = static_cast<int>(static_cast<std::int8_t>(data[1])) * 1000003;
    CheckReportFormats(data[0] % kReportFormats.size(), v);
    CheckBuiltSpecs(data + 2, size - 2, v);
    CheckReportEntry(v.texts[0]);
    return 0;
}
