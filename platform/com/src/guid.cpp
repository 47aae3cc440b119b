/*
 * Converts GUIDs to and from the 38-character braced text form. Output uses uppercase hex and
 * input accepts either case. Parsing first checks the length, the braces and the dash positions,
 * then reads each field's hex digits at fixed offsets.
 */
#include <com/guid.h>

#include <cwchar>

namespace {

int HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// Reads `digits` hex digits at text[pos].
bool ReadHex(LPCWSTR text, int pos, int digits, std::uint64_t& value) {
    value = 0;
    for (int i = 0; i < digits; ++i) {
        int v = HexValue(text[pos + i]);
        if (v < 0) return false;
        value = (value << 4) | static_cast<unsigned>(v);
    }
    return true;
}

}  // namespace

int StringFromGUID2(REFGUID guid, LPWSTR buffer, int size) {
    // 39 characters are needed: the text plus its terminator. A smaller buffer yields 0 and is
    // left untouched.
    if (!buffer || size < 39) return 0;
    std::swprintf(buffer, 39, L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                  guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                  guid.Data4[6], guid.Data4[7]);
    return 39;
}

HRESULT CLSIDFromString(LPCWSTR text, CLSID* clsid) {
    if (!text || !clsid) return E_POINTER;
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    if (std::wcslen(text) != 38 || text[0] != L'{' || text[37] != L'}' || text[9] != L'-' ||
        text[14] != L'-' || text[19] != L'-' || text[24] != L'-')
        return CO_E_CLASSSTRING;
    GUID g{};
    std::uint64_t v = 0;
    // The length was already checked, so every fixed offset read below lies inside the string.
    if (!ReadHex(text, 1, 8, v)) return CO_E_CLASSSTRING;
    g.Data1 = static_cast<DWORD>(v);
    if (!ReadHex(text, 10, 4, v)) return CO_E_CLASSSTRING;
    g.Data2 = static_cast<WORD>(v);
    if (!ReadHex(text, 15, 4, v)) return CO_E_CLASSSTRING;
    g.Data3 = static_cast<WORD>(v);
    // These are the offsets of the eight two-digit bytes: two follow the dash at 19 and six follow
    // the dash at 24. For example, "{00020401-0000-0000-C000-000000000046}" gives Data4 {0xC0, 0,
    // 0, 0, 0, 0, 0, 0x46}.
    static constexpr int kBytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!ReadHex(text, kBytePos[i], 2, v)) return CO_E_CLASSSTRING;
        g.Data4[i] = static_cast<BYTE>(v);
    }
    *clsid = g;
    return S_OK;
}

HRESULT IIDFromString(LPCWSTR text, IID* iid) { return CLSIDFromString(text, iid); }
