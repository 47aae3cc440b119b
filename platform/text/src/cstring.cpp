/*
 * Implements CString's out-of-line members over its std::wstring. Searches map npos to -1, and the
 * substring and editing calls clamp out-of-range indexes and counts instead of throwing. Format
 * and AppendFormat hand their arguments to VFormatWide, so they follow its rule that "%s" is wide.
 * GetBuffer and ReleaseBuffer bracket a direct write into the string's storage.
 */
#include <text/cstring.h>
#include <text/format.h>

#include <cstdarg>
#include <cwctype>

void CString::Format(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    text_ = VFormatWide(format, args);
    va_end(args);
}

void CString::AppendFormat(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    text_ += VFormatWide(format, args);
    va_end(args);
}

int CString::Find(wchar_t ch, int start) const {
    // A start equal to the length is allowed and finds nothing.
    if (start < 0 || start > GetLength()) return -1;
    auto at = text_.find(ch, static_cast<std::size_t>(start));
    return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

int CString::Find(const wchar_t* sub, int start) const {
    if (!sub || start < 0 || start > GetLength()) return -1;
    auto at = text_.find(sub, static_cast<std::size_t>(start));
    return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(wchar_t ch) const {
    auto at = text_.rfind(ch);
    return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

// Out-of-range counts are clamped, as the platform's class does.
CString CString::Left(int count) const {
    if (count <= 0) return CString();
    // substr cuts a count past the end, so Left(10) on "abc" gives "abc".
    return CString(text_.substr(0, static_cast<std::size_t>(count)));
}

// Passing the whole length as the count lets substr stop at the end.
CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const {
    // A negative first counts as 0, so Mid(-2, 3) on "abcde" gives "abc".
    if (first < 0) first = 0;
    if (first >= GetLength() || count <= 0) return CString();
    return CString(text_.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(count)));
}

CString CString::Right(int count) const {
    if (count <= 0) return CString();
    if (count >= GetLength()) return *this;
    // Right(2) on "abcde" starts at 5 - 2 = 3 and gives "de".
    return CString(text_.substr(text_.size() - static_cast<std::size_t>(count)));
}

int CString::Insert(int index, wchar_t ch) {
    const wchar_t text[2] = {ch, L'\0'};
    return Insert(index, text);
}

int CString::Insert(int index, const wchar_t* text) {
    if (index < 0) index = 0;
    // The index is clamped to 0..length, so Insert at 99 appends. A null text inserts nothing, but
    // the length is still returned.
    if (index > GetLength()) index = GetLength();
    if (text) text_.insert(static_cast<std::size_t>(index), text);
    return GetLength();
}

int CString::Delete(int index, int count) {
    if (index < 0) index = 0;
    // erase clamps count to the end, so Delete(3, 10) on "abcde" leaves "abc". An index at or past
    // the end changes nothing.
    if (count > 0 && index < GetLength())
        text_.erase(static_cast<std::size_t>(index), static_cast<std::size_t>(count));
    return GetLength();
}

int CString::Replace(const wchar_t* from, const wchar_t* to) {
    if (!from || !*from) return 0;
    const std::wstring old_text(from), new_text(to ? to : L"");
    int count = 0;
    for (std::size_t at = text_.find(old_text); at != std::wstring::npos;
         at = text_.find(old_text, at + new_text.size())) {
        text_.replace(at, old_text.size(), new_text);
        ++count;
    }
    return count;
}

int CString::Remove(wchar_t ch) {
    const auto before = text_.size();
    std::erase(text_, ch);
    return static_cast<int>(before - text_.size());
}

CString& CString::Trim() {
    // Only space, tab, CR and LF are stripped. Text made only of these becomes empty.
    const auto first = text_.find_first_not_of(L" \t\r\n");
    if (first == std::wstring::npos) {
        text_.clear();
        return *this;
    }
    text_ = text_.substr(first, text_.find_last_not_of(L" \t\r\n") - first + 1);
    return *this;
}

void CString::Truncate(int length) {
    if (length >= 0 && length < GetLength()) text_.resize(static_cast<std::size_t>(length));
}

void CString::MakeLower() {
    // towlower and towupper follow the C library's own locale, which crt::setlocale does not
    // change.
    for (auto& ch : text_) ch = static_cast<wchar_t>(std::towlower(ch));
}

void CString::MakeUpper() {
    for (auto& ch : text_) ch = static_cast<wchar_t>(std::towupper(ch));
}

wchar_t* CString::GetBuffer(int minLength) {
    // Growth fills with zeros, and a smaller minLength never shrinks the text. The pointer stays
    // valid until the string is next changed.
    if (minLength > GetLength()) text_.resize(static_cast<std::size_t>(minLength));
    return text_.data();
}

void CString::ReleaseBuffer(int newLength) {
    if (newLength < 0) {
        const auto zero = text_.find(L'\0');
        // Without any zero the length is kept as it was.
        if (zero != std::wstring::npos) text_.resize(zero);
    } else if (static_cast<std::size_t>(newLength) <= text_.size()) {
        text_.resize(static_cast<std::size_t>(newLength));
    }
}
