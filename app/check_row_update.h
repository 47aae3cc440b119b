// How a check shows its progress in the dialog's list: one record per check,
// first sent to insert the check's row, then reused for single cells.
#pragma once

#include <text/cstring.h>

struct CheckRowUpdate {
    int bInsert = 1;    // nonzero: insert row nRow named strText; zero: set one cell
    int nReserved = 1;  // not read
    int nRow = 0;
    int nColumn = 0;
    int nImage = 0;  // carried, not applied: the list shows text only
    CString strText;
};

// List rows, one per check, and the list's columns.
enum CheckRow { kRowEnvironment = 0, kRowUpload = 1, kRowDownload = 2, kRowVideoWatch = 3 };
enum CheckColumn { kColumnName = 0, kColumnCount = 1, kColumnResult = 2 };
