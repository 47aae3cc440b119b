/*
 * Allocates length-prefixed wide strings. Each block holds an 8-byte header whose last 4 bytes
 * store the byte length, followed by the text and a terminator; callers hold a pointer to the
 * text.
 */
#include <com/bstr.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

// The byte length sits in the 4 bytes before the text; the block starts 8
// bytes earlier so the text keeps the allocator's alignment.
namespace {
constexpr std::size_t kHeader = 8;

std::uint32_t& ByteLength(BSTR text) {
    return *reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(text) - 4);
}
}  // namespace

BSTR SysAllocStringLen(LPCOLESTR text, UINT length) {
    const std::size_t bytes = static_cast<std::size_t>(length) * sizeof(OLECHAR);
    // These checks keep the byte count within 32 bits and stop the allocation size from wrapping.
    if (bytes / sizeof(OLECHAR) != length || bytes > 0xFFFFFFF0u) return nullptr;
    // For length 3 the block takes 8 header bytes, 6 text bytes and 2 for the terminator, 16 in
    // all.
    char* block = static_cast<char*>(std::malloc(kHeader + bytes + sizeof(OLECHAR)));
    if (!block) return nullptr;
    BSTR result = reinterpret_cast<BSTR>(block + kHeader);
    ByteLength(result) = static_cast<std::uint32_t>(bytes);
    // A null source gives a zero-filled string of the requested length.
    if (text)
        std::memcpy(result, text, bytes);
    else
        std::memset(result, 0, bytes);
    result[length] = 0;
    return result;
}

BSTR SysAllocString(LPCOLESTR text) {
    if (!text) return nullptr;
    return SysAllocStringLen(text, static_cast<UINT>(std::wcslen(text)));
}

void SysFreeString(BSTR text) {
    if (text) std::free(reinterpret_cast<char*>(text) - kHeader);
}

UINT SysStringByteLen(BSTR text) { return text ? ByteLength(text) : 0; }

UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }
