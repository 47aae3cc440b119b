/*
 * Checks the CString operations used on report names, paths and place names: formatting,
 * insertion, search, slicing, replacement and direct buffer writes.
 */
#include <gtest/gtest.h>
#include <text/cstring.h>

#include <cwchar>

namespace {

TEST(CString, ReportNameEditing) {
    CString name;
    name.Format(L"%ld%d", 1734012345, 67);
    name.Insert(4, L'-');
    // Positions count in the string after the first insert. "1734-012" fills 0-7, so this dash
    // lands before "34567", giving 14 characters in all.
    name.Insert(8, L"-");
    EXPECT_EQ(name, L"1734-012-34567");
    EXPECT_EQ(name.GetLength(), 14);
}

TEST(CString, SearchAndSlicing) {
    CString path(L"/tmp/dir/1734-012-34567.txt");
    EXPECT_EQ(path.ReverseFind(L'/'), 8);
    EXPECT_EQ(path.Mid(path.ReverseFind(L'/') + 1), L"1734-012-34567.txt");
    EXPECT_EQ(path.Left(4), L"/tmp");
    EXPECT_EQ(path.Right(3), L"txt");
    EXPECT_EQ(path.Find(L"dir"), 5);
    EXPECT_EQ(path.Find(L"nothing"), -1);
    EXPECT_EQ(path.Find(L'/', 100), -1);
    EXPECT_EQ(path.Left(-1), L"");
    EXPECT_EQ(path.Mid(100), L"");
    EXPECT_EQ(path.Right(100), path);

    CString place(L"北京市+联通&nbsp;");
    EXPECT_EQ(place.Replace(L"&nbsp;", L""), 1);
    EXPECT_EQ(place.Remove(L'+'), 1);
    EXPECT_EQ(place, L"北京市联通");
    // Only the three matches in the original text are counted; the inserted "aa" is not searched
    // again.
    EXPECT_EQ(CString(L"aaa").Replace(L"a", L"aa"), 3);
}

TEST(CString, BufferAccess) {
    CString text;
    wchar_t* buffer = text.GetBuffer(16);
    std::wcscpy(buffer, L"abc");
    // With no length given, ReleaseBuffer is expected to take the length up to the written
    // terminator, here 3.
    text.ReleaseBuffer();
    EXPECT_EQ(text, L"abc");
    EXPECT_EQ(text.GetLength(), 3);
    CString joined = CString(L"a") + L"b" + CString(L"c") + L'd';
    EXPECT_EQ(joined, L"abcd");
}

}  // namespace
