// A fresh report file name in the temporary folder.
#pragma once

#include <text/cstring.h>

// name: the 32-bit time in seconds followed by a number from 10 to 99 drawn
// with rand(), with dashes after the 4th and 7th digit ("1765-432-10042");
// path: temporary folder + name + ".txt". rand() is seeded by the caller.
// A name whose file is already in the folder is not given out: the number
// is drawn again, and so is one this process gave out before. The name's
// file is created (empty), so that no other instance takes it before the
// report is opened.
void MakeReportPath(CString& path, CString& name);
