#include <shell/path.h>

namespace {

bool IsSchemeCharacter(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
           c == L'+' || c == L'-' || c == L'.';
}

}  // namespace

BOOL PathIsURLW(LPCWSTR text) {
    if (!text) return FALSE;
    int length = 0;
    for (; text[length] != L':'; ++length) {
        if (!IsSchemeCharacter(text[length])) return FALSE;  // the end of the text included
    }
    // One character before ':' is a drive letter, not a scheme.
    return length >= 2 ? TRUE : FALSE;
}
