/*
 * Runs registry scripts. A tokenizer replaces %name% markers from the caller's table as it reads,
 * and a recursive-descent parser builds a tree of key and value entries under the classes root.
 * The whole script is parsed before any registry call, so a syntax error writes nothing.
 * Registration then walks the tree in order, creating keys and setting string values.
 * Unregistration walks it in reverse, deletes keys whole unless they are marked NoRemove, and
 * keeps going past failures. Script errors are thrown as SyntaxError with a line number and become
 * REGISTRAR_E_SYNTAX after a debug message.
 */
#include <com/registrar.h>
#include <com/registry.h>
#include <kernel/error.h>
#include <kernel/resource.h>

#include <cwctype>
#include <string>
#include <vector>

#include "utf8.h"

namespace {

using com_detail::EqualsNoCase;

enum class TokenKind { Open, Close, Equals, Word, Quoted, End };

struct Token {
    TokenKind kind;
    std::wstring text;
    int line;
};

enum class KeyFlag { None, NoRemove, ForceRemove, Delete };

// One script entry: either a key, which may have a default value, a flag and child entries, or,
// with isValue, a named string value, which never has children.
struct Node {
    bool isValue = false;  // `val name = s '...'`
    KeyFlag flag = KeyFlag::None;
    std::wstring name;
    bool hasData = false;
    std::wstring data;
    std::vector<Node> children;
};

// Thrown by the parser and caught only in RegistrarRunScript.
struct SyntaxError {
    int line;
    std::wstring reason;
};

class Parser {
public:
    Parser(const std::wstring& script, const RegistrarReplacement* table, UINT tableSize)
        : text_(script), table_(table), tableSize_(tableSize) {}

    // The keys under the classes root, in script order.
    std::vector<Node> Parse() {
        Next();
        std::vector<Node> keys;
        while (token_.kind != TokenKind::End) {
            if (token_.kind != TokenKind::Word && token_.kind != TokenKind::Quoted)
                Fail(L"a root key name was expected");
            // Root names compare without regard to case; any other root aborts the parse.
            if (!EqualsNoCase(token_.text, L"HKCR") &&
                !EqualsNoCase(token_.text, L"HKEY_CLASSES_ROOT"))
                Fail(L"only the classes root (HKCR) can be written: " + token_.text);
            Next();
            Expect(TokenKind::Open, L"'{'");
            ParseBlock(keys);
        }
        return keys;
    }

private:
    [[noreturn]] void Fail(const std::wstring& reason) { throw SyntaxError{token_.line, reason}; }

    void Expect(TokenKind kind, const wchar_t* what) {
        if (token_.kind != kind) Fail(std::wstring(what) + L" was expected");
        Next();
    }

    // After '{': entries up to and including the matching '}'.
    void ParseBlock(std::vector<Node>& into) {
        for (;;) {
            if (token_.kind == TokenKind::Close) {
                Next();
                return;
            }
            if (token_.kind == TokenKind::End) Fail(L"'}' is missing");
            into.push_back(ParseEntry());
        }
    }

    Node ParseEntry() {
        Node node;
        // The optional prefix word is consumed only when it matches one of these; any other word
        // is taken as the entry's name.
        if (token_.kind == TokenKind::Word) {
            if (EqualsNoCase(token_.text, L"val")) {
                node.isValue = true;
                Next();
            } else if (EqualsNoCase(token_.text, L"NoRemove")) {
                node.flag = KeyFlag::NoRemove;
                Next();
            } else if (EqualsNoCase(token_.text, L"ForceRemove")) {
                node.flag = KeyFlag::ForceRemove;
                Next();
            } else if (EqualsNoCase(token_.text, L"Delete")) {
                node.flag = KeyFlag::Delete;
                Next();
            }
        }
        if (token_.kind != TokenKind::Word && token_.kind != TokenKind::Quoted)
            Fail(node.isValue ? L"a value name was expected" : L"a key name was expected");
        node.name = token_.text;
        // Only key names are checked; value names may be empty or hold a backslash.
        if (!node.isValue && (node.name.empty() || node.name.find(L'\\') != std::wstring::npos))
            Fail(L"a key name may not be empty or hold '\\': " + node.name);
        Next();
        // `name = s 'text'` gives a key its default value or a val entry its data; only the string
        // type is accepted.
        if (token_.kind == TokenKind::Equals) {
            Next();
            if (token_.kind != TokenKind::Word) Fail(L"a value type was expected");
            if (!EqualsNoCase(token_.text, L"s"))
                Fail(L"only string values ('s') are kept: " + token_.text);
            Next();
            if (token_.kind != TokenKind::Quoted) Fail(L"a quoted value was expected");
            node.hasData = true;
            node.data = token_.text;
            Next();
        } else if (node.isValue) {
            Fail(L"'=' was expected after the value name");
        }
        // A value entry never opens a block; for a key, a following '{' starts its children.
        if (!node.isValue && token_.kind == TokenKind::Open) {
            Next();
            ParseBlock(node.children);
        }
        return node;
    }

    // Expands %name% markers. With a table entry DIR = C:\app, "%DIR%\x.dll" becomes C:\app\x.dll.
    // "%%" yields a single '%', and names match the table without regard to case. An unknown name
    // or a missing closing '%' is a syntax error.
    std::wstring Replace(const std::wstring& raw) {
        std::wstring out;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != L'%') {
                out += raw[i];
                continue;
            }
            std::size_t end = raw.find(L'%', i + 1);
            if (end == std::wstring::npos) Fail(L"unterminated %replacement%");
            std::wstring name = raw.substr(i + 1, end - i - 1);
            if (name.empty()) {
                out += L'%';
            } else {
                UINT k = 0;
                // A null table name compares as empty and so never matches, because an empty
                // marker name is handled above.
                while (k < tableSize_ && !EqualsNoCase(table_[k].name ? table_[k].name : L"", name))
                    ++k;
                if (k == tableSize_) Fail(L"no replacement for %" + name + L"%");
                out += table_[k].value ? table_[k].value : L"";
            }
            // Resumes after the closing '%'; the loop's increment moves past it.
            i = end;
        }
        return out;
    }

    void Next() {
        // Counting newlines here keeps token line numbers right for error messages.
        while (pos_ < text_.size() && std::iswspace(static_cast<wint_t>(text_[pos_]))) {
            if (text_[pos_] == L'\n') ++line_;
            ++pos_;
        }
        token_ = Token{TokenKind::End, {}, line_};
        if (pos_ >= text_.size()) return;
        wchar_t c = text_[pos_];
        // "{D5DEA129-...}" is a name (a class id); a block opens with a
        // brace standing alone.
        if (c == L'{' && pos_ + 1 < text_.size() &&
            !std::iswspace(static_cast<wint_t>(text_[pos_ + 1])) && text_[pos_ + 1] != L'{' &&
            text_[pos_ + 1] != L'}') {
            // The name runs to the first '}' and must close on the same line; the braces stay part
            // of the name.
            std::size_t end = text_.find(L'}', pos_);
            std::size_t newline = text_.find(L'\n', pos_);
            // With no newline left, newline is npos and any '}' that was found passes.
            if (end == std::wstring::npos || end > newline) Fail(L"unterminated {name}");
            token_.kind = TokenKind::Word;
            token_.text = Replace(text_.substr(pos_, end + 1 - pos_));
            pos_ = end + 1;
            return;
        }
        if (c == L'{' || c == L'}' || c == L'=') {
            token_.kind = c == L'{'   ? TokenKind::Open
                          : c == L'}' ? TokenKind::Close
                                      : TokenKind::Equals;
            ++pos_;
            return;
        }
        // Quoted text may span lines. Markers are expanded after the '' pairs are collapsed, so
        // replaced values are not unquoted again.
        if (c == L'\'') {
            std::wstring raw;
            for (++pos_;; ++pos_) {
                if (pos_ >= text_.size()) Fail(L"unterminated quoted text");
                if (text_[pos_] == L'\'') {
                    // '' inside quotes is one quote
                    if (pos_ + 1 < text_.size() && text_[pos_ + 1] == L'\'') {
                        raw += L'\'';
                        ++pos_;
                        continue;
                    }
                    ++pos_;
                    break;
                }
                if (text_[pos_] == L'\n') ++line_;
                raw += text_[pos_];
            }
            token_.kind = TokenKind::Quoted;
            token_.text = Replace(raw);
            return;
        }
        // A bare word ends at whitespace, a brace, '=' or a quote.
        std::wstring raw;
        while (pos_ < text_.size() && !std::iswspace(static_cast<wint_t>(text_[pos_])) &&
               text_[pos_] != L'{' && text_[pos_] != L'}' && text_[pos_] != L'=' &&
               text_[pos_] != L'\'')
            raw += text_[pos_++];
        token_.kind = TokenKind::Word;
        token_.text = Replace(raw);
    }

    std::wstring text_;
    const RegistrarReplacement* table_;
    UINT tableSize_;
    std::size_t pos_ = 0;
    int line_ = 1;
    Token token_{TokenKind::End, {}, 1};
};

HRESULT FromStatus(LONG status) {
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(status));
}

// The byte count includes the terminating null, as REG_SZ data expects.
HRESULT SetString(HKEY key, LPCWSTR name, const std::wstring& data) {
    return FromStatus(RegSetValueExW(key, name, 0, REG_SZ,
                                     reinterpret_cast<const BYTE*>(data.c_str()),
                                     static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))));
}

HRESULT DeleteTree(HKEY parent, const std::wstring& name) {
    LONG status = RegDeleteTreeW(parent, name.c_str());
    // A tree that is already gone counts as deleted.
    return status == ERROR_FILE_NOT_FOUND ? S_OK : FromStatus(status);
}

// Applies entries in script order and stops at the first failure, leaving earlier writes in place.
HRESULT Register(HKEY parent, const std::vector<Node>& nodes) {
    for (const Node& node : nodes) {
        HRESULT hr = S_OK;
        if (node.isValue) {
            hr = SetString(parent, node.name.c_str(), node.data);
        } else if (node.flag == KeyFlag::Delete) {
            hr = DeleteTree(parent, node.name);
        } else {
            // ForceRemove clears any existing key and its contents before the key is created
            // again.
            if (node.flag == KeyFlag::ForceRemove) hr = DeleteTree(parent, node.name);
            HKEY key = nullptr;
            if (SUCCEEDED(hr))
                hr = FromStatus(RegCreateKeyExW(parent, node.name.c_str(), 0, nullptr, 0, KEY_WRITE,
                                                nullptr, &key, nullptr));
            if (SUCCEEDED(hr) && node.hasData) hr = SetString(key, nullptr, node.data);
            // Children are written under the key just created. If creation failed, key stays null
            // and is not closed.
            if (SUCCEEDED(hr)) hr = Register(key, node.children);
            if (key) RegCloseKey(key);
        }
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT Unregister(HKEY parent, const std::vector<Node>& nodes) {
    HRESULT first = S_OK;
    // Reverse order undoes the entries that were written last first.
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        const Node& node = *it;
        HRESULT hr = S_OK;
        if (node.isValue) {
            LONG status = RegDeleteValueW(parent, node.name.c_str());
            hr = status == ERROR_FILE_NOT_FOUND ? S_OK : FromStatus(status);
        } else if (node.flag == KeyFlag::NoRemove) {
            HKEY key = nullptr;
            LONG status = RegOpenKeyExW(parent, node.name.c_str(), 0, KEY_ALL_ACCESS, &key);
            if (status == ERROR_SUCCESS) {
                hr = Unregister(key, node.children);
                RegCloseKey(key);
            } else if (status != ERROR_FILE_NOT_FOUND) {
                hr = FromStatus(status);
            }
        } else {
            // Keys without NoRemove, including ForceRemove and Delete ones, are removed with
            // everything under them.
            hr = DeleteTree(parent, node.name);
        }
        // Go on: unregistration removes as much as it can.
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    return first;
}

}  // namespace

HRESULT RegistrarRunScript(LPCWSTR script, BOOL doRegister, const RegistrarReplacement* table,
                           UINT tableSize) {
    // A nonzero table size needs a table; a zero size allows a null one.
    if (!script || (tableSize && !table)) return E_POINTER;
    std::vector<Node> keys;
    try {
        keys = Parser(script, table, tableSize).Parse();
    } catch (const SyntaxError& error) {
        std::wstring message =
            L"registrar script, line " + std::to_wstring(error.line) + L": " + error.reason;
        OutputDebugStringW(message.c_str());
        return REGISTRAR_E_SYNTAX;
    }
    return doRegister ? Register(HKEY_CLASSES_ROOT, keys) : Unregister(HKEY_CLASSES_ROOT, keys);
}

HRESULT RegistrarUpdateFromResource(HMODULE module, UINT resourceId, BOOL doRegister,
                                    const RegistrarReplacement* table, UINT tableSize) {
    // The script is the module's "REGISTRY" resource with the given numeric id.
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(resourceId), L"REGISTRY");
    if (!resource)
        return HRESULT_FROM_WIN32(GetLastError() ? GetLastError() : ERROR_RESOURCE_NAME_NOT_FOUND);
    const DWORD size = SizeofResource(module, resource);
    const char* data = static_cast<const char*>(LockResource(LoadResource(module, resource)));
    if (!data) return E_FAIL;
    // The resource is UTF-8 text of SizeofResource bytes and is converted whole, so it needs no
    // terminator.
    std::wstring script = com_detail::FromUtf8(std::string_view(data, size));
    return RegistrarRunScript(script.c_str(), doRegister, table, tableSize);
}
