/*
 * Walks a style sheet once, character by character, calling back with each @import and url()
 * address. It steps over comments, strings and escapes so that text inside them starts nothing.
 * Run chooses what to do from the current character. String, Import and Url each advance the
 * shared position past what they consumed and report through the callback, so the scan resumes
 * right after every match or failed match.
 */
#include "css_scan.h"

#include <cctype>

namespace browser {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsNameChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '-' || c == '_' || u >= 0x80 || c == '\\';
}

bool StartsWithNoCase(std::string_view text, std::size_t at, std::string_view word) {
    // This is true only if the whole word fits at `at`. `word` must be lower case, because only
    // the text is folded.
    if (text.size() - at < word.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(text[at + k])) != word[k]) return false;
    return true;
}

class Scanner {
public:
    Scanner(std::string_view css, const std::function<void(std::string_view, bool)>& found)
        : s_(css), found_(found) {}

    void Run() {
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (c == '/' && Peek(1) == '*') {
                SkipComment();
            } else if (c == '"' || c == '\'') {
                String();
            } else if (c == '\\') {
                // Skipping two characters keeps an escaped quote or slash from opening a string or
                // comment. If that runs past the end, the loop simply stops.
                i_ += 2;  // an escaped character starts nothing
            } else if (c == '@' && StartsWithNoCase(s_, i_ + 1, "import") && !IsNameChar(Peek(7))) {
                i_ += 7;
                Import();
            } else if ((c == 'u' || c == 'U') && StartsWithNoCase(s_, i_, "url(") &&
                       (i_ == 0 || !IsNameChar(s_[i_ - 1]))) {
                // This is reached only when "url(" does not end a longer name such as "myurl(".
                i_ += 4;
                Url(false);
            } else {
                ++i_;
            }
        }
    }

private:
    char Peek(std::size_t ahead) const { return i_ + ahead < s_.size() ? s_[i_ + ahead] : '\0'; }

    void SkipComment() {
        const auto end = s_.find("*/", i_ + 2);
        i_ = end == std::string_view::npos ? s_.size() : end + 2;
    }

    void SkipSpaceAndComments() {
        while (i_ < s_.size()) {
            if (IsSpace(s_[i_]))
                ++i_;
            else if (s_[i_] == '/' && Peek(1) == '*')
                SkipComment();
            else
                break;
        }
    }

    // At an opening quote: the string's raw contents, or nullopt-like empty
    // `ok` when it is cut by a line break or the end.
    bool String(std::string_view* out = nullptr) {
        const char quote = s_[i_++];
        const std::size_t start = i_;
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (c == quote) {
                if (out) *out = s_.substr(start, i_ - start);
                ++i_;
                return true;
            }
            // A raw line break marks the string as broken and leaves the position on the break, so
            // Run continues from there.
            if (c == '\n' || c == '\r' || c == '\f') return false;
            i_ += c == '\\' ? 2 : 1;
        }
        // An unterminated string consumes the rest of the sheet.
        i_ = s_.size();
        return false;
    }

    void Import() {
        SkipSpaceAndComments();
        if (i_ >= s_.size()) return;
        // An @import followed by neither a quoted string nor "url(" yields nothing, and scanning
        // resumes where the spaces ended.
        if (s_[i_] == '"' || s_[i_] == '\'') {
            std::string_view address;
            if (String(&address)) found_(address, true);
        } else if (StartsWithNoCase(s_, i_, "url(")) {
            i_ += 4;
            Url(true);
        }
    }

    // After "url(".
    void Url(bool import) {
        SkipSpaceAndComments();
        if (i_ >= s_.size()) return;
        std::string_view address;
        if (s_[i_] == '"' || s_[i_] == '\'') {
            if (!String(&address)) return;
            SkipSpaceAndComments();
            // A quoted url() counts only if its closing parenthesis follows, with spaces and
            // comments allowed: url("a.css" ) is found, url("a.css" x) is not.
            if (i_ < s_.size() && s_[i_] == ')') {
                ++i_;
                found_(address, import);
            }
            return;
        }
        const std::size_t start = i_;
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (c == ')') {
                found_(s_.substr(start, i_ - start), import);
                ++i_;
                return;
            }
            // An unquoted address ends at its first space, and after that only spaces or comments
            // may come before ')'.
            if (IsSpace(c)) {
                address = s_.substr(start, i_ - start);
                SkipSpaceAndComments();
                if (i_ < s_.size() && s_[i_] == ')') {
                    ++i_;
                    found_(address, import);
                }
                return;
            }
            if (c == '"' || c == '\'' || c == '(') return;  // a bad url(): the rest is text
            i_ += c == '\\' ? 2 : 1;
        }
    }

    std::string_view s_;
    // This is held by reference, so the callback must outlive the Scanner; ScanCss runs the scan
    // entirely within its own call.
    const std::function<void(std::string_view, bool)>& found_;
    std::size_t i_ = 0;
};

}  // namespace

void ScanCss(std::string_view css,
             const std::function<void(std::string_view address, bool import)>& found) {
    Scanner(css, found).Run();
}

}  // namespace browser
