// Dialog templates: a text format of our own, in dialog units, kept as
// resources of type RT_DIALOG (5). One statement per line, "#" starts a
// comment, texts in double quotes with \" \\ \n escapes:
//
//   dialog 129
//   caption "..."
//   size 260 95                      width and height in dialog units
//   font 8 "MS Shell Dlg"            point size and face
//   style caption sysmenu modalframe minimizebox
//   exstyle topmost toolwindow windowedge appwindow
//   control <class> <id> <x> <y> <w> <h> "<text>" [flags...]
//
// Classes: static, icon (text = icon resource number), button, defbutton,
// groupbox, edit, listview, progress, activex (text = the class id).
// Ids are numbers, -1, IDOK or IDCANCEL. Flags: border, autohscroll, report,
// noprefix, tabstop, disabled, hidden.
#pragma once

#include <ui/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace ui {

enum class ControlClass { Static, Icon, Button, GroupBox, Edit, ListView, Progress, ActiveX };

struct ControlTemplate {
    ControlClass cls = ControlClass::Static;
    int id = IDC_STATIC;
    std::wstring text;
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    DWORD style = 0;
    DWORD exStyle = 0;
};

struct DialogTemplate {
    UINT id = 0;
    std::wstring caption;
    int cx = 0, cy = 0;  // dialog units
    int pointSize = 8;
    std::wstring face = L"MS Shell Dlg";
    DWORD style = 0;
    DWORD exStyle = 0;
    std::vector<ControlTemplate> controls;
};

// Parses the text form; false (with a line number and reason in *error) for
// text that is not a valid template.
bool ParseDialogTemplate(std::string_view text, DialogTemplate* out, std::string* error);
// Finds RT_DIALOG `id` in the module (0: the executable) and parses it.
// False with last error 1814 when it is missing, 13 when it does not parse.
bool LoadDialogTemplate(HINSTANCE module, UINT id, DialogTemplate* out);

// Base units of a dialog font: the average width of the 52 Latin letters and
// the character height, in pixels.
struct BaseUnits {
    int cx;
    int cy;
};
// Of the font that draws the dialog ("MS Shell Dlg" maps to a CJK-capable
// sans font here): measured by the renderer in a real window, fixed values of
// the same font in headless mode.
BaseUnits DialogBaseUnits(const DialogTemplate& dlg);
// Dialog units to pixels: x * cx / 4, y * cy / 8, rounded as MulDiv does.
RECT DialogUnitsToPixels(const BaseUnits& units, int x, int y, int cx, int cy);

}  // namespace ui
