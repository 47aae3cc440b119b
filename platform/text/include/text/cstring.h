// The wide string class of the dialog code, with the operations it uses.
#pragma once

#include <kernel/types.h>

#include <string>
#include <string_view>

// Holds its text in one std::wstring. Every constructor, assignment, concatenation and comparison
// that takes a wide pointer treats null as empty text.
class CString {
public:
    CString() = default;
    CString(const wchar_t* text)
        : text_(text ? text : L"") {}  // NOLINT: implicit as on the platform
    // Copies exactly length characters, zeros included, without looking for a terminator.
    CString(const wchar_t* text, int length)
        : text_(text ? std::wstring(text, length) : std::wstring()) {}
    CString(std::wstring text) : text_(std::move(text)) {}  // NOLINT
    // A repeat of zero or less gives an empty string; CString(L'-', 3) is "---".
    CString(wchar_t ch, int repeat = 1) : text_(repeat > 0 ? repeat : 0, ch) {}

    int GetLength() const { return static_cast<int>(text_.size()); }
    bool IsEmpty() const { return text_.empty(); }
    void Empty() { text_.clear(); }
    const wchar_t* GetString() const { return text_.c_str(); }
    // The pointer belongs to the string and lasts only until the next change to it. The text it
    // points to is always zero-terminated.
    operator const wchar_t*() const { return text_.c_str(); }  // NOLINT
    const std::wstring& str() const { return text_; }
    // Both GetAt and operator[] go through at(), so an index outside 0..length-1 throws
    // std::out_of_range.
    wchar_t GetAt(int index) const { return text_.at(index); }
    wchar_t operator[](int index) const { return text_.at(index); }
    // Uses the same check as GetAt, so SetAt cannot lengthen the string.
    void SetAt(int index, wchar_t ch) { text_.at(index) = ch; }

    CString& operator=(const wchar_t* text) {
        text_ = text ? text : L"";
        return *this;
    }
    CString& operator+=(const CString& other) {
        text_ += other.text_;
        return *this;
    }
    CString& operator+=(const wchar_t* text) {
        if (text) text_ += text;
        return *this;
    }
    CString& operator+=(wchar_t ch) {
        text_ += ch;
        return *this;
    }
    friend CString operator+(const CString& a, const CString& b) {
        return CString(a.text_ + b.text_);
    }
    friend CString operator+(const CString& a, const wchar_t* b) {
        return CString(a.text_ + (b ? b : L""));
    }
    friend CString operator+(const wchar_t* a, const CString& b) {
        return CString((a ? a : L"") + b.text_);
    }
    friend CString operator+(const CString& a, wchar_t b) { return CString(a.text_ + b); }
    friend bool operator==(const CString& a, const CString& b) { return a.text_ == b.text_; }
    friend bool operator==(const CString& a, const wchar_t* b) { return a.text_ == (b ? b : L""); }
    // Returns the sign from std::wstring::compare, so only its relation to 0 carries meaning, not
    // the values -1 or 1.
    int Compare(const wchar_t* other) const { return text_.compare(other ? other : L""); }

    // Printf-style, with the platform's wide semantics (text/format.h).
    void Format(const wchar_t* format, ...);
    // Appends to the existing text, where Format replaces it.
    void AppendFormat(const wchar_t* format, ...);

    // Searches return -1 when nothing is found.
    int Find(wchar_t ch, int start = 0) const;
    int Find(const wchar_t* sub, int start = 0) const;
    int ReverseFind(wchar_t ch) const;
    CString Left(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString Right(int count) const;
    int Insert(int index, wchar_t ch);
    int Insert(int index, const wchar_t* text);
    int Delete(int index, int count = 1);
    int Replace(const wchar_t* from, const wchar_t* to);
    int Remove(wchar_t ch);
    CString& Trim();
    void Truncate(int length);
    void MakeLower();
    void MakeUpper();

    // Direct access for APIs that fill a buffer: GetBuffer gives room for at
    // least minLength characters; ReleaseBuffer(-1) takes the text up to its
    // first zero.
    wchar_t* GetBuffer(int minLength = 0);
    void ReleaseBuffer(int newLength = -1);

private:
    // The only state. GetBuffer hands out its storage directly.
    std::wstring text_;
};
