// The run's network trace: every HTTP transfer of a run, written at its end
// as an archive and a waterfall page beside the report, with the report's
// name and their own extensions.
#pragma once

#include <text/cstring.h>

#include <vector>

// Starts an empty trace for a new run.
void BeginRunTrace();

// A navigation of the hidden browser: the requests that follow belong to a
// page of their own, named by its address.
void BeginTracePage(const CString& address);

// Writes the trace beside the report (".txt" becomes ".har" and ".html")
// and ends the recording; transfers still under way are in it as they stand.
// Returns the files written, archive first.
std::vector<CString> SaveRunTrace(const CString& reportPath);

// The trace files that belong to a report, whether they exist or not.
std::vector<CString> RunTraceFiles(const CString& reportPath);
