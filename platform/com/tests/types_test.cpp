// GUID text, BSTR, VARIANT and SAFEARRAY.
#include <com/bstr.h>
#include <com/guid.h>
#include <com/unknown.h>
#include <com/variant.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>

// Checks the COM value types against the behaviour the rest of the program relies on. It covers
// GUID text in both directions with the inputs it must reject, BSTR lengths that count embedded
// zeros, one-dimensional byte SAFEARRAYs with their bounds and lock count, and VARIANT copy and
// clear rules. Each test builds its values by hand, checks every return code and frees what it
// allocated. Ownership shows in two ways: whether copies are distinct, and the reference count of
// a hand-made object.
TEST(Guid, FormatsAndParsesTheRegistryForm) {
    const GUID g = {0xD5DEA129, 0xC130, 0x4268, {0xA3, 0xAB, 0x14, 0xCE, 0xD6, 0x9E, 0x05, 0x2D}};
    wchar_t text[39];
    // The registry form is 38 characters, and the returned 39 counts the terminating zero.
    ASSERT_EQ(39, StringFromGUID2(g, text, 39));
    EXPECT_STREQ(L"{D5DEA129-C130-4268-A3AB-14CED69E052D}", text);
    // A buffer one character short of the text plus its zero gets nothing, so the result is 0.
    EXPECT_EQ(0, StringFromGUID2(g, text, 38));
    GUID back{};
    // Parsing accepts lower-case hex digits and yields the same GUID that formatting started from.
    ASSERT_EQ(S_OK, CLSIDFromString(L"{d5dea129-c130-4268-a3ab-14ced69e052d}", &back));
    EXPECT_EQ(g, back);

    // In order: an empty string, one without braces, one digit short, a wrong separator, a non-hex
    // digit, and trailing text after the closing brace.
    const std::array<LPCWSTR, 6> bad{L"",
                                     L"D5DEA129-C130-4268-A3AB-14CED69E052D",
                                     L"{D5DEA129-C130-4268-A3AB-14CED69E052}",
                                     L"{D5DEA129+C130-4268-A3AB-14CED69E052D}",
                                     L"{D5DEA12G-C130-4268-A3AB-14CED69E052D}",
                                     L"{D5DEA129-C130-4268-A3AB-14CED69E052D}x"};
    for (LPCWSTR text : bad) EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromString(text, &back)) << text;
    EXPECT_EQ(E_POINTER, CLSIDFromString(nullptr, &back));
}

TEST(Bstr, KeepsItsLengthAcrossZeros) {
    const wchar_t text[] = {L'a', 0, L'b'};
    BSTR s = SysAllocStringLen(text, 3);
    ASSERT_NE(nullptr, s);
    // The length counts the embedded zero; it is not found by scanning for a terminator.
    EXPECT_EQ(3u, SysStringLen(s));
    // The byte length is characters times sizeof(wchar_t), which is 12 bytes here since wchar_t is
    // 32 bits.
    EXPECT_EQ(3 * sizeof(wchar_t), SysStringByteLen(s));
    EXPECT_EQ(L'b', s[2]);
    // A terminator is still stored after the counted characters.
    EXPECT_EQ(0, s[3]);
    SysFreeString(s);
    EXPECT_EQ(nullptr, SysAllocString(nullptr));
    EXPECT_EQ(0u, SysStringLen(nullptr));
    SysFreeString(nullptr);
    // A null source with a length gives a zero-filled string of that many characters.
    BSTR zeros = SysAllocStringLen(nullptr, 2);
    EXPECT_EQ(0, zeros[0]);
    EXPECT_EQ(2u, SysStringLen(zeros));
    SysFreeString(zeros);
}

TEST(SafeArray, ByteVectorsWithBoundsAndLocks) {
    // A lower bound of 0 with 4 elements gives the bounds 0 through 3.
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, 4);
    ASSERT_NE(nullptr, array);
    LONG low = -1, high = -1;
    EXPECT_EQ(S_OK, SafeArrayGetLBound(array, 1, &low));
    EXPECT_EQ(S_OK, SafeArrayGetUBound(array, 1, &high));
    EXPECT_EQ(0, low);
    EXPECT_EQ(3, high);
    // Dimension numbers start at 1, so asking for dimension 2 of a vector is out of range.
    EXPECT_EQ(DISP_E_BADINDEX, SafeArrayGetUBound(array, 2, &high));
    void* data = nullptr;
    ASSERT_EQ(S_OK, SafeArrayAccessData(array, &data));
    // Destroy is refused while an access lock is held, so the array stays intact for the copy
    // below.
    EXPECT_EQ(DISP_E_ARRAYISLOCKED, SafeArrayDestroy(array));
    std::memcpy(data, "abcd", 4);
    EXPECT_EQ(S_OK, SafeArrayUnaccessData(array));
    // Unlocking without a matching access is reported, not ignored.
    EXPECT_EQ(E_UNEXPECTED, SafeArrayUnaccessData(array));

    SAFEARRAY* empty = SafeArrayCreateVector(VT_UI1, 0, 0);
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(S_OK, SafeArrayGetUBound(empty, 1, &high));
    // The upper bound is the lower bound plus count minus 1, so an empty vector starting at 0
    // gives -1.
    EXPECT_EQ(-1, high);
    EXPECT_EQ(S_OK, SafeArrayDestroy(empty));

    SAFEARRAYBOUND bounds[2] = {{1, 0}, {1, 0}};
    // The test expects null both for two dimensions and for a VT_I4 element type.
    EXPECT_EQ(nullptr, SafeArrayCreate(VT_UI1, 2, bounds));
    EXPECT_EQ(nullptr, SafeArrayCreate(VT_I4, 1, bounds));

    // A VARIANT owns an array it holds by value and copies it deeply.
    VARIANT v, copy;
    VariantInit(&v);
    VariantInit(&copy);
    v.vt = VT_ARRAY | VT_UI1;
    v.parray = array;
    ASSERT_EQ(S_OK, VariantCopy(&copy, &v));
    EXPECT_NE(array, copy.parray);
    EXPECT_EQ(0, std::memcmp(copy.parray->pvData, "abcd", 4));
    // Clearing v destroys the array it owned, which is why the test never destroys `array` itself.
    EXPECT_EQ(S_OK, VariantClear(&v));
    EXPECT_EQ(VT_EMPTY, v.vt);
    EXPECT_EQ(S_OK, VariantClear(&copy));
}

namespace {
// Stands in for a COM object whose count the test reads directly. It lives on the stack, so
// Release only counts down and never deletes. The initial 1 is the creator's reference.
struct Counted : IUnknown {
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    ULONG refs = 1;
};
}  // namespace

TEST(Variant, CopyAndClearFollowOwnership) {
    VARIANT text, copy;
    VariantInit(&text);
    VariantInit(&copy);
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(L"hello");
    ASSERT_EQ(S_OK, VariantCopy(&copy, &text));
    EXPECT_NE(text.bstrVal, copy.bstrVal);
    EXPECT_STREQ(L"hello", copy.bstrVal);
    VariantClear(&text);
    VariantClear(&copy);

    Counted object;
    VARIANT unknown;
    VariantInit(&unknown);
    unknown.vt = VT_UNKNOWN;
    unknown.punkVal = &object;
    // This is the reference handed to the variant, raising the count to 2; the copy then adds the
    // third.
    object.AddRef();
    ASSERT_EQ(S_OK, VariantCopy(&copy, &unknown));
    EXPECT_EQ(3u, object.refs);
    VariantClear(&copy);
    VariantClear(&unknown);
    // Each clear released exactly one reference, leaving only the creator's.
    EXPECT_EQ(1u, object.refs);

    // By reference: the value belongs to the caller.
    VARIANT_BOOL flag = VARIANT_TRUE;
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_BYREF | VT_BOOL;
    ref.pboolVal = &flag;
    // Clearing a by-reference variant leaves the pointed-to value alone.
    EXPECT_EQ(S_OK, VariantClear(&ref));
    EXPECT_EQ(VARIANT_TRUE, flag);
}
