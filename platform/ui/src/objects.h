// Icons, menus, brushes and paint contexts: small handle tables.
#pragma once

#include <ui/automation.h>
#include <ui/types.h>

#include <string>
#include <vector>

namespace ui::objects {

struct Icon {
    std::vector<unsigned char> png;
    int width = 0;
    int height = 0;
};
// Null for a handle that is not an icon.
const Icon* FindIcon(HICON icon);

struct Menu {
    HWND owner = nullptr;
    std::vector<automation::MenuItem> items;  // system entries first
};
Menu* FindMenu(HMENU menu);
HMENU MakeSystemMenu(HWND owner);
void DestroyMenu(HMENU menu);

// The paint context of a window while WM_PAINT or WM_CTLCOLOR runs.
struct DcState {
    HWND hwnd = nullptr;
    COLORREF textColour = 0;
    bool textColourSet = false;
    COLORREF backColour = 0;
    int backMode = 2;
    std::vector<automation::DrawnIcon> drawn;
};
DcState* FindDc(HDC hdc);

}  // namespace ui::objects
