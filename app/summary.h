// The desktop summary: the run's results and the site's contact lines.
#pragma once

#include <text/cstring.h>

#include <string>

struct SummaryValues {
    CString serviceNumber;
    CString osName;
    CString networkType;
    CString localAddress;
    bool uploadOk = true;
    bool downloadOk = true;
};

// The summary's bytes: GBK, lines ended by CR LF, the last line without
// one; never longer than 1,023 bytes (over-long values are cut at a
// character boundary so that the closing lines always fit).
std::string ComposeSummary(const SummaryValues& values);
