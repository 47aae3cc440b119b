// The report writer: one timestamped entry per Write, converted to code page
// 936 and flushed at once, from any thread.
#pragma once

#include <kernel/thread.h>
#include <kernel/time.h>
#include <kernel/types.h>

#include <cstdio>

class CReportLog {
public:
    CReportLog() = default;
    ~CReportLog() { Close(); }
    CReportLog(const CReportLog&) = delete;
    CReportLog& operator=(const CReportLog&) = delete;

    // Creates (or truncates) the report. An absolute path is used as it is;
    // a relative one is placed in the executable's folder. Closes a report
    // still open first. Returns the open flag: TRUE on success.
    BOOL Open(const wchar_t* path);

    // Appends "[HH:MM:SS:0mmm]", a TAB, the formatted message and a LF, in
    // code page 936. Wide printf semantics: "%s" takes a wide string. Text
    // from outside the program goes in as a "%s" argument, never as the
    // format. Does nothing while no report is open.
    void Write(const wchar_t* format, ...);

    // Must not overlap a Write.
    void Close();

    // Length in bytes of the open report file; 0 while none is open.
    LONG GetLength();

    // TRUE when the last Open failed or an entry of that report could not
    // be written (a full disk): the file, if any, holds whole entries but
    // not all of them. Stays readable after Close.
    BOOL LostEntries() const { return m_bLostEntries; }

    // Where the entries' time comes from (GetLocalTime unless a test sets
    // another source; null restores it).
    using TimeSource = void (*)(SYSTEMTIME*);
    static void SetTimeSource(TimeSource source);

private:
    void Append(const char* bytes, std::size_t size);

    FILE* m_pFile = nullptr;
    CRITICAL_SECTION m_lock{};
    BOOL m_bOpen = FALSE;
    std::size_t m_nWritten = 0;  // bytes of whole entries in the file
    BOOL m_bLostEntries = FALSE;
    BOOL m_bCutShort = FALSE;  // an entry cut short could not be taken back
};
