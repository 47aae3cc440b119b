// The plain C++ boundary between the window model and the code that draws it
// with GTK. Only standard headers here: the GTK sources include this file and
// never our platform headers (their TRUE/FALSE and GLib's must not meet).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ui::render {

using Handle = std::uint32_t;

enum class Kind { TopLevel, Static, Icon, Button, GroupBox, Edit, ListView, Progress, Host, View };

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

struct MenuItem {
    unsigned id = 0;
    std::string text;  // without the "&" mnemonic marks
};

struct DrawnIcon {
    int x = 0, y = 0;
    std::vector<unsigned char> png;
};

// Everything the renderer needs to show one window; sent whole on each change.
struct Snapshot {
    Handle handle = 0;
    Handle parent = 0;  // 0 for a top-level window
    Handle owner = 0;   // top-level: the window it stays above
    Kind kind = Kind::Static;
    std::string text;  // UTF-8
    Rect rect;         // child: in the parent's client area; top-level: client size
    bool visible = false;
    bool enabled = true;
    bool minimized = false;
    bool topmost = false;
    bool toolWindow = false;
    bool minimizeBox = false;
    bool defaultButton = false;
    bool border = false;
    std::string fontFace;  // top-level: the dialog font's face, mapped
    int pointSize = 9;
    std::uint32_t textColor = 0;  // 0x00BBGGRR
    bool hasTextColor = false;
    int lower = 0, upper = 100, pos = 0;  // progress
    std::vector<std::string> columns;     // list view
    std::vector<int> columnWidths;
    std::vector<std::vector<std::string>> rows;
    std::vector<MenuItem> menu;          // top-level: the appended items
    std::vector<unsigned char> iconPng;  // top-level: window icon; Icon: the image
    std::vector<DrawnIcon> painted;      // top-level: icons drawn by WM_PAINT
};

// What a user does in a window, reported by the renderer on the UI thread.
class InputSink {
public:
    virtual ~InputSink() = default;
    virtual void Clicked(Handle button) = 0;
    virtual void TextEdited(Handle edit, const std::string& utf8) = 0;
    virtual void Key(Handle topLevel, unsigned vk) = 0;
    virtual void Focused(Handle control) = 0;
    virtual void CloseRequested(Handle topLevel) = 0;
    virtual void MenuChosen(Handle topLevel, unsigned id) = 0;
    virtual void MinimizedChanged(Handle topLevel, bool minimized) = 0;
};

class Renderer {
public:
    virtual ~Renderer() = default;
    // Parents are created before their children.
    virtual void Create(const Snapshot& s) = 0;
    virtual void Update(const Snapshot& s) = 0;
    virtual void Destroy(Handle handle) = 0;
    // Average width of the 52 Latin letters and the character height, pixels.
    virtual void BaseUnits(const std::string& face, int pointSize, int* cx, int* cy) = 0;
    // A static's text as laid out in its box; false for other windows.
    struct TextFit {
        int lines = 0, linesHeld = 0, widthNeeded = 0, width = 0;
        double pointSize = 0;
    };
    virtual bool Fit(Handle handle, TextFit* fit) = 0;
    // The display's id of a top-level window; 0 when it has none yet.
    virtual unsigned long NativeId(Handle handle) = 0;
};

// Where the UI thread waits between messages.
class LoopBackend {
public:
    virtual ~LoopBackend() = default;
    // Waits at most `ms` milliseconds (-1: no limit; 0: only a look) for a
    // Wakeup or, in GTK mode, for the display's own events, which it handles.
    virtual void Wait(int ms) = 0;
    // Any thread.
    virtual void Wakeup() = 0;
};

// GTK mode; null when no display can be opened.
struct GtkParts {
    LoopBackend* loop = nullptr;
    Renderer* renderer = nullptr;
};
// `programClass`: the windows' class name; empty for the executable's name.
GtkParts StartGtk(InputSink* input, const std::string& programClass);
LoopBackend* StartHeadless();

}  // namespace ui::render
