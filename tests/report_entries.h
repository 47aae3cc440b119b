// Reads a report file back entry by entry, to tell a whole report from a torn
// one: every entry is "[HH:MM:SS:0mmm]", a TAB, the message in code page 936
// and one LF; only its first line carries the time stamp.
#pragma once

#include <string>
#include <vector>

namespace reporttest {

struct ReportEntry {
    std::string stamp;    // "[HH:MM:SS:0mmm]"
    std::string message;  // GBK bytes, without the stamp's TAB and the final LF
};

struct ParsedReport {
    std::vector<ReportEntry> entries;  // the whole ones
    // The file ends inside an entry (no final LF, a stamp or a character cut
    // short): what a write cut by the death of the process leaves.
    bool tornTail = false;
    // Empty when the file holds whole entries only (and perhaps a torn
    // tail); else what is wrong and at which byte.
    std::string error;
};

ParsedReport ParseReport(const std::string& bytes);

// True when the text is valid code page 936 throughout.
bool IsGbk(const std::string& bytes);

}  // namespace reporttest
