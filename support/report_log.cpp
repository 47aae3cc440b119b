#include "report_log.h"

#include <kernel/module.h>
#include <kernel/utf8.h>
#include <sys/stat.h>
#include <text/crt_locale.h>
#include <text/format.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>

namespace {

std::atomic<CReportLog::TimeSource> g_timeSource{GetLocalTime};

// Buffer sizes of the common case; longer text goes to the heap instead of
// being cut.
constexpr std::size_t kMessageChars = 2048;
constexpr std::size_t kEntryBytes = 4098;
constexpr std::size_t kStampChars = 16;  // "[HH:MM:SS:0mmm]\t"

// A relative path is taken from the executable's folder.
std::wstring ResolvePath(const wchar_t* path) {
    if (path[0] == L'/') return path;
    wchar_t module[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    wchar_t* slash = std::wcsrchr(module, L'/');
    if (!slash) return path;
    slash[1] = L'\0';
    return std::wstring(module) + path;
}

// Formats into `stack` when the text fits, else into `heap`; returns the text.
const wchar_t* FormatInto(wchar_t* stack, std::size_t count, std::wstring& heap,
                          const wchar_t* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int length = VFormatWideTo(stack, count, format, copy);
    va_end(copy);
    if (length >= 0) return stack;
    heap = VFormatWide(format, args);
    return heap.c_str();
}

// "[HH:MM:SS:0mmm]" and a TAB, as "[%02d:%02d:%02d:%04d]\t" would give;
// returns its length (kStampChars for any real time).
std::size_t FormatStamp(const SYSTEMTIME& time, char* out) {
    const unsigned fields[4] = {time.wHour, time.wMinute, time.wSecond, time.wMilliseconds};
    const int widths[4] = {2, 2, 2, 4};
    char* p = out;
    *p++ = '[';
    for (int f = 0; f < 4; ++f) {
        unsigned value = fields[f];
        char digits[8];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        for (int pad = n; pad < widths[f]; ++pad) *p++ = '0';
        while (n > 0) *p++ = digits[--n];
        *p++ = f < 3 ? ':' : ']';
    }
    *p++ = '\t';
    *p = '\0';
    return static_cast<std::size_t>(p - out);
}

}  // namespace

void CReportLog::SetTimeSource(TimeSource source) {
    g_timeSource.store(source ? source : GetLocalTime);
}

BOOL CReportLog::Open(const wchar_t* path) {
    // Entries are converted in the runtime's locale: code page 936 from the
    // first one on.
    crt::setlocale(LC_ALL, "chs");
    if (!path || !*path) return m_bOpen;
    if (m_pFile) Close();   // a report left open would leak its stream and lock
    m_bLostEntries = TRUE;  // until a file takes the entries

    const std::string name = utf8::FromWide(ResolvePath(path));
    FILE* file = name.empty() ? nullptr : std::fopen(name.c_str(), "w+b");
    if (!file) return m_bOpen;
    m_pFile = file;
    m_bOpen = TRUE;
    m_nWritten = 0;
    m_bLostEntries = FALSE;
    m_bCutShort = FALSE;
    InitializeCriticalSection(&m_lock);
    return TRUE;
}

// The message is formatted and converted before the lock is taken, so that
// writers on several threads overlap in that work; under the lock the time
// is read (keeping entries in time order), and the stamp, the message bytes
// and the LF go out with one flush. The stamp is ASCII, so the bytes equal
// those of converting the whole entry at once.
void CReportLog::Write(const wchar_t* format, ...) {
    if (!m_pFile || !format) return;

    va_list args;
    va_start(args, format);
    wchar_t message[kMessageChars];
    std::wstring longMessage;
    const wchar_t* text = FormatInto(message, kMessageChars, longMessage, format, args);
    va_end(args);

    // The entry's bytes: room for the stamp, the message (a character takes
    // at most two bytes in code page 936), the LF and a NUL.
    char bytes[kEntryBytes];
    std::unique_ptr<char[]> longBytes;
    char* entry = bytes;
    std::size_t room = kEntryBytes - kStampChars - 2;
    const std::size_t chars = std::wcslen(text);
    if (chars * 2 > room) {
        room = crt::wcstombs(nullptr, text, 0);
        if (room == static_cast<std::size_t>(-1)) return;
        longBytes = std::make_unique<char[]>(kStampChars + room + 2);
        entry = longBytes.get();
    }
    char* out = entry + kStampChars;
    // Most entries are ASCII, which code page 936 keeps byte for byte.
    std::size_t length = 0;
    while (length < chars && static_cast<std::uint32_t>(text[length]) < 0x80) {
        out[length] = static_cast<char>(text[length]);
        ++length;
    }
    if (length < chars) length = crt::wcstombs(out, text, room);
    if (length == static_cast<std::size_t>(-1)) return;
    out[length] = '\n';
    out[length + 1] = '\0';

    EnterCriticalSection(&m_lock);
    SYSTEMTIME now{};
    g_timeSource.load()(&now);
    char stamp[48];
    if (FormatStamp(now, stamp) == kStampChars) {
        std::memcpy(entry, stamp, kStampChars);
        Append(entry, kStampChars + length + 1);
    } else {  // a time field out of its range: longer stamp
        std::string whole = stamp;
        whole.append(out, length + 1);
        Append(whole.data(), whole.size());
    }
    LeaveCriticalSection(&m_lock);
}

// One write per entry, straight to the file (the stream holds no bytes of
// its own), so that the file on disk always ends with the last whole entry.
// An entry the file cannot take whole (a full disk) is taken back out: the
// report keeps whole entries only and remembers that it lost some.
void CReportLog::Append(const char* bytes, std::size_t size) {
    if (m_bCutShort) {
        m_bLostEntries = TRUE;
        return;
    }
    const int fd = ::fileno(m_pFile);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n =
            ::pwrite(fd, bytes + done, size - done, static_cast<off_t>(m_nWritten + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    if (done == size) {
        m_nWritten += size;
        return;
    }
    m_bLostEntries = TRUE;
    // Should the file not let the cut entry go, it stays as the report's
    // last: an entry written after it would be torn in the middle.
    if (done > 0 && ::ftruncate(fd, static_cast<off_t>(m_nWritten)) != 0) m_bCutShort = TRUE;
}

void CReportLog::Close() {
    if (!m_pFile) return;
    std::fclose(m_pFile);
    m_pFile = nullptr;
    m_bOpen = FALSE;
    DeleteCriticalSection(&m_lock);
}

LONG CReportLog::GetLength() {
    if (!m_pFile) return 0;
    struct stat info {};
    if (::fstat(::fileno(m_pFile), &info) != 0) return 0;
    return static_cast<LONG>(info.st_size);
}
