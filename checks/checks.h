// The three checks that the worker thread runs one after another. Each takes
// the main dialog, inserts and updates its own row, writes its own section of
// the report and returns when done; none of them throws.
#pragma once

#include <text/cstring.h>

#include <list>

class CDiagDlg;

void CheckEnvironment(CDiagDlg* dlg);
void CheckUpload(CDiagDlg* dlg);
void CheckDownload(CDiagDlg* dlg);

// Appends the executable path of every process whose modules can be read;
// false when the process enumeration could not start.
bool GetRunningProcessPaths(std::list<CString>& paths);
