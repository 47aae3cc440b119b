/*
 * Parses the text form of a type library into a LibraryDescription. A Lexer with one token of
 * lookahead feeds small recursive functions: Parse reads the library header and each top-level
 * type, ParseMembers and ParseParams fill FuncDescriptions, and ParseBaseType maps type words to
 * VARTYPEs. Any error throws ParseError with the line of the token being looked at, and
 * ParseTypeLibrary turns it into a message. Only after every type is read does Finish point each
 * FUNCDESC at its vectors, since by then none of them grows again.
 */
#include "type_description.h"

#include <cwctype>

#include "utf8.h"

namespace com_detail {

namespace {

struct ParseError {
    int line;
    std::wstring reason;
};

// The constructor already reads the first token, so Peek is valid at once; text_ is held by
// reference and must outlive the lexer.
class Lexer {
public:
    explicit Lexer(const std::wstring& text) : text_(text) { Advance(); }

    const std::wstring& Peek() const { return token_; }
    bool AtEnd() const { return atEnd_; }
    bool PeekQuoted() const { return quoted_; }
    int Line() const { return tokenLine_; }

    std::wstring Take() {
        if (atEnd_) Fail(L"unexpected end of the description");
        std::wstring t = token_;
        Advance();
        return t;
    }
    std::wstring TakeQuoted() {
        if (!quoted_) Fail(L"a quoted help string was expected");
        return Take();
    }
    // Expect and Accept never match a quoted token, so the word end inside quotes is a help
    // string, not a keyword.
    void Expect(const wchar_t* word) {
        if (atEnd_ || quoted_ || token_ != word)
            Fail(std::wstring(L"'") + word + L"' was expected");
        Advance();
    }
    bool Accept(const wchar_t* word) {
        if (atEnd_ || quoted_ || token_ != word) return false;
        Advance();
        return true;
    }
    [[noreturn]] void Fail(const std::wstring& reason) const {
        throw ParseError{tokenLine_, reason};
    }

private:
    // Skips whitespace and '#' comments, which run to the end of the line; the line count rises
    // only while skipping whitespace, which also covers the newline that ends a comment.
    void Advance() {
        for (;;) {
            while (pos_ < text_.size() && std::iswspace(static_cast<wint_t>(text_[pos_]))) {
                if (text_[pos_] == L'\n') ++line_;
                ++pos_;
            }
            if (pos_ < text_.size() && text_[pos_] == L'#') {
                while (pos_ < text_.size() && text_[pos_] != L'\n') ++pos_;
                continue;
            }
            break;
        }
        tokenLine_ = line_;
        quoted_ = false;
        token_.clear();
        atEnd_ = pos_ >= text_.size();
        if (atEnd_) return;
        wchar_t c = text_[pos_];
        // Punctuation is always a one-character token of its own.
        if (c == L'(' || c == L')' || c == L',' || c == L'*') {
            token_ = c;
            ++pos_;
            return;
        }
        if (c == L'"') {
            quoted_ = true;
            for (++pos_;; ++pos_) {
                if (pos_ >= text_.size() || text_[pos_] == L'\n') Fail(L"unterminated string");
                if (text_[pos_] == L'"') break;
                // A backslash makes the next character literal, so backslash-quote adds a quote to
                // the token instead of ending it.
                if (text_[pos_] == L'\\' && pos_ + 1 < text_.size()) ++pos_;
                token_ += text_[pos_];
            }
            ++pos_;
            return;
        }
        // A word ends at any delimiter, so long* splits into long and *.
        while (pos_ < text_.size() && !std::iswspace(static_cast<wint_t>(text_[pos_])) &&
               text_[pos_] != L'(' && text_[pos_] != L')' && text_[pos_] != L',' &&
               text_[pos_] != L'*' && text_[pos_] != L'"' && text_[pos_] != L'#')
            token_ += text_[pos_++];
    }

    const std::wstring& text_;
    std::size_t pos_ = 0;
    int line_ = 1;
    int tokenLine_ = 1;
    std::wstring token_;
    bool quoted_ = false;
    bool atEnd_ = false;
};

GUID ParseGuid(Lexer& lex) {
    std::wstring text = lex.Take();
    GUID g{};
    if (FAILED(CLSIDFromString(text.c_str(), &g))) lex.Fail(L"not a GUID: " + text);
    return g;
}

MEMBERID ParseId(Lexer& lex) {
    std::wstring text = lex.Take();
    try {
        std::size_t used = 0;
        // Base 0 lets ids be decimal, 0x hex or leading-0 octal, with a sign: 0x10 gives 16. The
        // used check rejects trailing text such as 12abc, and range errors from stol are caught
        // too.
        long value = std::stol(text, &used, 0);
        if (used != text.size()) throw std::invalid_argument("id");
        return static_cast<MEMBERID>(value);
    } catch (const std::exception&) {
        lex.Fail(L"not a member id: " + text);
    }
}

// Base type of a parameter; IDispatch and IUnknown take their '*'.
VARTYPE ParseBaseType(Lexer& lex) {
    // int is accepted as a synonym of long, and unsigned must be followed by long.
    std::wstring word = lex.Take();
    if (word == L"long" || word == L"int") return VT_I4;
    if (word == L"unsigned") {
        lex.Expect(L"long");
        return VT_UI4;
    }
    if (word == L"BSTR") return VT_BSTR;
    if (word == L"VARIANT_BOOL") return VT_BOOL;
    if (word == L"VARIANT") return VT_VARIANT;
    if (word == L"IDispatch" || word == L"IUnknown") {
        lex.Expect(L"*");
        return word == L"IDispatch" ? VT_DISPATCH : VT_UNKNOWN;
    }
    lex.Fail(L"unknown type: " + word);
}

// For (retval long* value) the flags become FRETVAL and FOUT, the base is VT_I4 and the pointer
// makes the element VT_PTR; params, elems and pointees each gain one entry, so index i means the
// same parameter in all three.
void ParseParams(Lexer& lex, FuncDescription& func) {
    lex.Expect(L"(");
    if (lex.Accept(L")")) return;
    for (;;) {
        ParamDescription param;
        USHORT flags = 0;
        for (;;) {
            if (lex.Accept(L"in"))
                flags |= PARAMFLAG_FIN;
            else if (lex.Accept(L"out"))
                flags |= PARAMFLAG_FOUT;
            else if (lex.Accept(L"retval"))
                flags |= PARAMFLAG_FRETVAL | PARAMFLAG_FOUT;
            else
                break;
        }
        // A parameter with no direction word counts as in.
        param.flags = flags ? flags : PARAMFLAG_FIN;
        TYPEDESC base{nullptr, ParseBaseType(lex)};
        bool pointer = lex.Accept(L"*");
        // The name is optional: it is taken only when the next token is neither quoted nor a comma
        // or closing parenthesis.
        if (!lex.PeekQuoted() && lex.Peek() != L"," && lex.Peek() != L")") param.name = lex.Take();
        func.params.push_back(param);
        func.pointees.push_back(base);
        func.elems.push_back(ELEMDESC{TYPEDESC{nullptr, pointer ? VARTYPE(VT_PTR) : base.vt},
                                      PARAMDESC{param.flags}});
        // retval also sets FOUT, so a retval parameter must be a pointer too.
        if ((param.flags & PARAMFLAG_FOUT) && !pointer)
            lex.Fail(L"an out parameter must be a pointer");
        if (lex.Accept(L")")) return;
        lex.Expect(L",");
    }
}

// Dispinterfaces accept only method; propget and propput need an interface, whose members return
// HRESULT through a vtable.
void ParseMembers(Lexer& lex, TypeDescription& type) {
    const bool vtable = type.kind == TKIND_INTERFACE;
    while (!lex.Accept(L"end")) {
        auto func = std::make_unique<FuncDescription>();
        std::wstring kind = lex.Take();
        if (kind == L"method")
            func->kind = INVOKE_FUNC;
        else if (kind == L"propget" && vtable)
            func->kind = INVOKE_PROPERTYGET;
        else if (kind == L"propput" && vtable)
            func->kind = INVOKE_PROPERTYPUT;
        else
            lex.Fail(L"a member or 'end' was expected, not " + kind);
        func->id = ParseId(lex);
        func->name = lex.Take();
        func->help = lex.TakeQuoted();
        ParseParams(lex, *func);
        func->returnType = vtable ? VARTYPE(VT_HRESULT) : VARTYPE(VT_VOID);
        // Each member, property halves included, takes the next slot: on a 64-bit build the third
        // member written gets byte offset (7 + 2) * 8 = 72.
        if (vtable) func->slot = static_cast<SHORT>((7 + type.funcs.size()) * sizeof(void*));
        type.funcs.push_back(std::move(func));
    }
}

// Runs only after parsing: the vectors no longer grow, so pointers into pointees and elems stay
// valid, and funcs holds unique_ptrs so a FuncDescription never moves.
void Finish(FuncDescription& func) {
    for (std::size_t i = 0; i < func.elems.size(); ++i)
        if (func.elems[i].tdesc.vt == VT_PTR) func.elems[i].tdesc.lptdesc = &func.pointees[i];
    func.desc.memid = func.id;
    func.desc.invkind = func.kind;
    func.desc.cParams = static_cast<SHORT>(func.params.size());
    func.desc.oVft = func.slot;
    func.desc.lprgelemdescParam = func.elems.data();
    func.desc.elemdescFunc = ELEMDESC{TYPEDESC{nullptr, func.returnType}, PARAMDESC{0}};
}

std::shared_ptr<const LibraryDescription> Parse(const std::wstring& text) {
    Lexer lex(text);
    auto lib = std::make_shared<LibraryDescription>();
    lex.Expect(L"library");
    lib->name = lex.Take();
    lib->guid = ParseGuid(lex);
    std::wstring version = lex.Take();
    // The text 1.0 gives major 1 and minor 0; a version without a dot, or with a non-numeric part,
    // fails.
    std::size_t dot = version.find(L'.');
    try {
        if (dot == std::wstring::npos) throw std::invalid_argument("version");
        lib->major = static_cast<WORD>(std::stoul(version.substr(0, dot)));
        lib->minor = static_cast<WORD>(std::stoul(version.substr(dot + 1)));
    } catch (const std::exception&) {
        lex.Fail(L"not a version: " + version);
    }
    lib->help = lex.TakeQuoted();
    // Top-level items repeat until the text runs out.
    while (!lex.AtEnd()) {
        std::wstring word = lex.Take();
        if (word == L"importlib") {
            lib->imports.push_back(lex.Take());
            continue;
        }
        auto type = std::make_unique<TypeDescription>();
        if (word == L"interface")
            type->kind = TKIND_INTERFACE;
        else if (word == L"dispinterface")
            type->kind = TKIND_DISPATCH;
        else if (word == L"coclass")
            type->kind = TKIND_COCLASS;
        else
            lex.Fail(L"'interface', 'dispinterface', 'coclass' or 'importlib' was expected, not " +
                     word);
        type->name = lex.Take();
        type->guid = ParseGuid(lex);
        // Attribute words run until the quoted help string, and each is checked against the type's
        // kind.
        while (!lex.PeekQuoted()) {
            std::wstring attr = lex.Take();
            // dual also marks the interface dispatchable and automation-compatible.
            if (attr == L"dual" && type->kind == TKIND_INTERFACE)
                type->flags |= TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE | TYPEFLAG_FOLEAUTOMATION;
            else if (attr == L"nonextensible")
                type->flags |= TYPEFLAG_FNONEXTENSIBLE;
            else if (attr == L"oleautomation")
                type->flags |= TYPEFLAG_FOLEAUTOMATION;
            else if (attr == L"creatable" && type->kind == TKIND_COCLASS)
                type->flags |= TYPEFLAG_FCANCREATE;
            else
                lex.Fail(L"unknown attribute: " + attr);
        }
        type->help = lex.TakeQuoted();
        // A dispinterface is always dispatchable.
        if (type->kind == TKIND_DISPATCH) type->flags |= TYPEFLAG_FDISPATCHABLE;
        if (type->kind == TKIND_COCLASS) {
            // Each line reads [default] [source] interface Name in that order; running out of text
            // before end fails at Expect.
            while (!lex.Accept(L"end")) {
                ImplementedType impl;
                impl.isDefault = lex.Accept(L"default");
                impl.isSource = lex.Accept(L"source");
                lex.Expect(L"interface");
                impl.name = lex.Take();
                type->implemented.push_back(impl);
            }
        } else {
            ParseMembers(lex, *type);
        }
        lib->types.push_back(std::move(type));
    }
    for (auto& type : lib->types)
        for (auto& func : type->funcs) Finish(*func);
    return lib;
}

}  // namespace

std::shared_ptr<const LibraryDescription> ParseTypeLibrary(const std::wstring& text,
                                                           std::wstring& error) {
    try {
        return Parse(text);
    } catch (const ParseError& e) {
        error = L"type library, line " + std::to_wstring(e.line) + L": " + e.reason;
        return nullptr;
    }
}

}  // namespace com_detail
