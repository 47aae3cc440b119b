// The text form of dialog templates and the conversion of dialog units.
#include <kernel/error.h>
#include <kernel/resource.h>
#include <ui/dialog_template.h>

#include <cstdlib>
#include <map>

#include "core.h"

namespace ui {
namespace {

// Splits one template line into words: a run of non-blank characters, or a double-quoted text that
// may hold blanks. The parser reads `at` and `error` after each call.
struct Tokenizer {
    std::string_view line;
    size_t at = 0;
    std::string error;

    // Returns false at the end of the line, with `error` left empty, or on an unterminated quote,
    // with `error` set. So a false result alone does not mean failure. An unquoted word ends only
    // at a blank, so a quote inside it is kept as a plain character.
    bool Next(std::string* token, bool* quoted) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        if (at >= line.size()) return false;
        token->clear();
        *quoted = line[at] == '"';
        if (!*quoted) {
            while (at < line.size() && line[at] != ' ' && line[at] != '\t') *token += line[at++];
            return true;
        }
        // Steps past the opening quote, so the quote itself never becomes part of the token.
        ++at;
        while (at < line.size() && line[at] != '"') {
            char c = line[at++];
            // A backslash makes the next character literal, except that `\n` becomes a newline. So
            // `\"` yields a quote and `\\` yields one backslash. A backslash as the last character
            // of the line is kept as is.
            if (c == '\\' && at < line.size()) {
                char e = line[at++];
                c = e == 'n' ? '\n' : e;
            }
            *token += c;
        }
        // The line ended before a closing quote, for example `caption "abc`.
        if (at >= line.size()) {
            error = "unterminated text";
            return false;
        }
        ++at;
        return true;
    }
};

// Accepts the names IDOK and IDCANCEL or a number that strtol reads with base 0, so `0x10` and
// `010` (octal) work as well as decimal.
bool ToInt(const std::string& s, int* out) {
    if (s == "IDOK") {
        *out = IDOK;
        return true;
    }
    if (s == "IDCANCEL") {
        *out = IDCANCEL;
        return true;
    }
    if (s.empty()) return false;
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 0);
    // Trailing characters such as `12px` are rejected. The range -32768..65535 admits both signed
    // and unsigned 16-bit values.
    if (*end != 0 || v < -32768 || v > 65535) return false;
    *out = static_cast<int>(v);
    return true;
}

const std::map<std::string, DWORD>& DialogStyles() {
    static const std::map<std::string, DWORD> m = {{"caption", WS_CAPTION},
                                                   {"sysmenu", WS_SYSMENU},
                                                   {"modalframe", DS_MODALFRAME},
                                                   {"minimizebox", WS_MINIMIZEBOX},
                                                   {"popup", WS_POPUP}};
    return m;
}

const std::map<std::string, DWORD>& DialogExStyles() {
    static const std::map<std::string, DWORD> m = {{"topmost", WS_EX_TOPMOST},
                                                   {"toolwindow", WS_EX_TOOLWINDOW},
                                                   {"windowedge", WS_EX_WINDOWEDGE},
                                                   {"appwindow", WS_EX_APPWINDOW}};
    return m;
}

// Every control gets WS_CHILD | WS_VISIBLE plus its class's own bits. `button` and `defbutton`
// share a class and differ only in their push-button style.
bool ControlClassOf(const std::string& s, ControlClass* cls, DWORD* style) {
    static const std::map<std::string, std::pair<ControlClass, DWORD>> m = {
        {"static", {ControlClass::Static, SS_LEFT}},
        {"icon", {ControlClass::Icon, SS_ICON}},
        {"button", {ControlClass::Button, BS_PUSHBUTTON | WS_TABSTOP}},
        {"defbutton", {ControlClass::Button, BS_DEFPUSHBUTTON | WS_TABSTOP}},
        {"groupbox", {ControlClass::GroupBox, BS_GROUPBOX}},
        {"edit", {ControlClass::Edit, WS_TABSTOP}},
        {"listview", {ControlClass::ListView, WS_TABSTOP}},
        {"progress", {ControlClass::Progress, 0}},
        {"activex", {ControlClass::ActiveX, WS_TABSTOP}}};
    auto it = m.find(s);
    if (it == m.end()) return false;
    *cls = it->second.first;
    *style = WS_CHILD | WS_VISIBLE | it->second.second;
    return true;
}

// Flags only add style bits, except `hidden`, which removes the WS_VISIBLE bit that ControlClassOf
// set.
bool ControlFlag(const std::string& s, ControlTemplate* c) {
    if (s == "border") {
        c->style |= WS_BORDER;
    } else if (s == "autohscroll") {
        c->style |= ES_AUTOHSCROLL;
    } else if (s == "report") {
        c->style |= LVS_REPORT;
    } else if (s == "noprefix") {
        c->style |= SS_NOPREFIX;
    } else if (s == "tabstop") {
        c->style |= WS_TABSTOP;
    } else if (s == "disabled") {
        c->style |= WS_DISABLED;
    } else if (s == "hidden") {
        c->style &= ~WS_VISIBLE;
    } else {
        return false;
    }
    return true;
}

}  // namespace

// Reads the template line by line. `out` is written only when the whole text parses, so on failure
// the caller's template is left untouched. Repeated `dialog`, `caption`, `size` or `font` lines
// overwrite earlier ones, while `style` and `exstyle` bits accumulate.
bool ParseDialogTemplate(std::string_view text, DialogTemplate* out, std::string* error) {
    DialogTemplate dlg;
    bool haveId = false, haveSize = false;
    int lineNo = 0;
    auto fail = [&](const std::string& why) {
        if (error) *error = lineNo ? "line " + std::to_string(lineNo) + ": " + why : why;
        return false;
    };
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // The last line may lack a newline. A final newline leaves `text` empty and ends the loop
        // without an extra empty line.
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        ++lineNo;
        // Strips the `\r` of CRLF text, so a trailing carriage return never becomes part of the
        // last word.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        Tokenizer tok{line, 0, {}};
        std::vector<std::pair<std::string, bool>> words;
        std::string word;
        bool quoted = false;
        while (tok.Next(&word, &quoted)) {
            // An unquoted word starting with `#` ends the line as a comment, but a quoted "#1" is
            // kept as text.
            if (!quoted && !word.empty() && word[0] == '#') break;
            words.push_back({word, quoted});
        }
        if (!tok.error.empty()) return fail(tok.error);
        if (words.empty()) continue;
        const std::string& key = words[0].first;
        // Numbers must be unquoted and texts must be quoted, so `size "10" 20` fails while
        // `caption "10"` succeeds.
        auto num = [&](size_t i, int* v) {
            return i < words.size() && !words[i].second && ToInt(words[i].first, v);
        };
        auto str = [&](size_t i, std::wstring* v) {
            if (i >= words.size() || !words[i].second) return false;
            *v = core::FromUtf8(words[i].first);
            return true;
        };
        if (key == "dialog") {
            int id = 0;
            if (!num(1, &id) || id <= 0) return fail("dialog needs a positive id");
            dlg.id = static_cast<UINT>(id);
            haveId = true;
        } else if (key == "caption") {
            if (!str(1, &dlg.caption)) return fail("caption needs a text");
        } else if (key == "size") {
            if (!num(1, &dlg.cx) || !num(2, &dlg.cy) || dlg.cx <= 0 || dlg.cy <= 0)
                return fail("size needs a width and a height");
            haveSize = true;
        } else if (key == "font") {
            if (!num(1, &dlg.pointSize) || dlg.pointSize <= 0 || !str(2, &dlg.face))
                return fail("font needs a point size and a face");
            // Declaring a font marks the template as carrying one. Without a `font` line
            // DS_SETFONT stays clear.
            dlg.style |= DS_SETFONT;
        } else if (key == "style" || key == "exstyle") {
            // Each further word must name a flag in the chosen table. The first unknown word fails
            // the whole template.
            auto& table = key == "style" ? DialogStyles() : DialogExStyles();
            for (size_t i = 1; i < words.size(); ++i) {
                auto it = table.find(words[i].first);
                if (it == table.end()) return fail("unknown " + key + " " + words[i].first);
                (key == "style" ? dlg.style : dlg.exStyle) |= it->second;
            }
        } else if (key == "control") {
            ControlTemplate c;
            // A control line has the shape `control <class> <id> <x> <y> <cx> <cy> "<text>"
            // [flags...]`, for example `control defbutton IDOK 10 20 50 14 "&OK" disabled`.
            if (words.size() < 2 || !ControlClassOf(words[1].first, &c.cls, &c.style))
                return fail("unknown control class");
            if (!num(2, &c.id) || !num(3, &c.x) || !num(4, &c.y) || !num(5, &c.cx) ||
                !num(6, &c.cy))
                return fail("control needs an id, x, y, width and height");
            if (!str(7, &c.text)) return fail("control needs a text");
            for (size_t i = 8; i < words.size(); ++i)
                if (!ControlFlag(words[i].first, &c)) return fail("unknown flag " + words[i].first);
            dlg.controls.push_back(std::move(c));
        } else {
            return fail("unknown statement " + key);
        }
    }
    // The final check sets lineNo to 0 so the message carries no line prefix. An empty text fails
    // here.
    if (!haveId || !haveSize) {
        lineNo = 0;
        return fail("a template needs its dialog id and size");
    }
    *out = std::move(dlg);
    return true;
}

// The resource stored under RT_DIALOG is read as template text, not as a binary dialog structure,
// and parsed in place without copying.
bool LoadDialogTemplate(HINSTANCE module, UINT id, DialogTemplate* out) {
    HRSRC res = FindResourceW(module, MAKEINTRESOURCEW(id), RT_DIALOG);
    if (!res) return false;
    auto* data = static_cast<const char*>(LockResource(LoadResource(module, res)));
    DWORD size = SizeofResource(module, res);
    std::string error;
    // A null resource pointer and a parse failure both end here. In the first case `error` is
    // still empty, so the debug message ends after the id.
    if (!data || !ParseDialogTemplate(std::string_view(data, size), out, &error)) {
        OutputDebugStringA(("dialog template " + std::to_string(id) + ": " + error).c_str());
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    return true;
}

// Prefers the renderer's measurement of the actual face and size, and falls back to the table
// below only when there is no renderer or it reports a non-positive value.
BaseUnits DialogBaseUnits(const DialogTemplate& dlg) {
    if (auto* r = core::Renderer()) {
        int cx = 0, cy = 0;
        r->BaseUnits(core::ToUtf8(dlg.face), dlg.pointSize, &cx, &cy);
        if (cx > 0 && cy > 0) return {cx, cy};
    }
    // The same font measured at 96 dots per inch (the 52 letters' width and
    // ascent plus descent); sizes in between scale.
    switch (dlg.pointSize) {
        case 8:
            return {6, 15};
        case 9:
            return {6, 16};
        default:
            // Other sizes scale and round. For 10 points: cx = (70 + 5) / 10 = 7 and cy = (160 +
            // 4) / 9 = 18.
            return {(dlg.pointSize * 7 + 5) / 10, (dlg.pointSize * 16 + 4) / 9};
    }
}

// Horizontal values use a quarter of the base width and vertical values an eighth of the base
// height. With units {6, 15}, x = 10 gives (60 + 2) / 4 = 15 and y = 10 gives (150 + 4) / 8 = 19.
// Width and height are added to the already rounded left and top.
RECT DialogUnitsToPixels(const BaseUnits& units, int x, int y, int cx, int cy) {
    // MulDiv: rounded to the nearest, halves away from zero.
    auto mulDiv = [](int a, int b, int c) {
        long long p = static_cast<long long>(a) * b;
        // The product is formed in 64 bits so that large coordinates times the base unit cannot
        // overflow an int. For negative values, -1 * 6 / 4 = -1.5 rounds to -2.
        return static_cast<LONG>(p >= 0 ? (p + c / 2) / c : -((-p + c / 2) / c));
    };
    LONG left = mulDiv(x, units.cx, 4), top = mulDiv(y, units.cy, 8);
    return {left, top, left + mulDiv(cx, units.cx, 4), top + mulDiv(cy, units.cy, 8)};
}

}  // namespace ui
