/*
 * Gives the text after the last '/', or empty text when there is none: "a/b.txt" gives "b.txt".
 */
#include "file_name.h"

CString FileNameOf(const CString& path) {
    const int slash = path.ReverseFind(L'/');
    return slash < 0 ? CString() : path.Mid(slash + 1);
}
