// GTK mode: the GLib main context runs the user-interface thread and GTK3
// draws each window of the model as a real window. This file sees only the
// plain C++ snapshots of render_model.h, never the platform headers.
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#endif

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "render_model.h"

namespace ui::render {
namespace {

// Every rule is scoped under the top-level dialog class that CreateTopLevel adds, so other GTK
// windows keep their theme. The pt8 and pt9 classes carry the dialog's point size down to the
// controls.
const char* const kCss = R"css(
.netdiag-dialog { background-color: #f0f0f0; }
.netdiag-dialog label, .netdiag-dialog button, .netdiag-dialog entry,
.netdiag-dialog treeview, .netdiag-dialog frame, .netdiag-dialog headerbar {
    font-family: "WenQuanYi Zen Hei";
}
.netdiag-pt8 label, .netdiag-pt8 button, .netdiag-pt8 entry, .netdiag-pt8 treeview { font-size: 8pt; }
.netdiag-pt9 label, .netdiag-pt9 button, .netdiag-pt9 entry, .netdiag-pt9 treeview { font-size: 9pt; }
.netdiag-dialog button { min-height: 0; min-width: 0; padding: 0 4px; }
.netdiag-dialog button.netdiag-default { border-color: #3c6eb4; box-shadow: inset 0 0 0 1px #3c6eb4; }
.netdiag-dialog entry { min-height: 0; padding: 0 3px; }
.netdiag-dialog progressbar trough, .netdiag-dialog progressbar progress { min-height: 4px; }
.netdiag-dialog progressbar { min-width: 0; }
.netdiag-dialog treeview.view { padding: 0 2px; }
.netdiag-dialog treeview.view header button { padding: 0 4px; }
.netdiag-dialog frame > border { border-color: #c0c0c0; }
)css";

// The argument is ignored: every template face maps to the same family, which MeasureText and
// BaseUnits measure as well.
std::string MappedFace(const std::string&) {
    // The dialog font is a Windows face; here a CJK-capable sans draws it.
    return "WenQuanYi Zen Hei";
}

// Removes mnemonic markers the way the platform shows them: a single `&` disappears and `&&`
// becomes one `&`. So "&OK" gives "OK", "A&&B" gives "A&B", and a trailing "&" is dropped.
std::string WithoutMnemonics(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') out += text[++i];
            continue;
        }
        out += text[i];
    }
    return out;
}

GdkPixbuf* PixbufFromPng(const std::vector<unsigned char>& png, int size) {
    if (png.empty()) return nullptr;
    // Decoding errors are ignored. Bad bytes simply give no pixbuf, so the result is null.
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return nullptr;
    gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr);
    gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    GdkPixbuf* out = nullptr;
    if (pixbuf) {
        // A positive `size` scales to a size-by-size square. Zero keeps the natural size and adds
        // a reference, because unreffing the loader below drops the reference the loader holds.
        // The caller owns the returned reference either way.
        out = size > 0 ? gdk_pixbuf_scale_simple(pixbuf, size, size, GDK_INTERP_BILINEAR)
                       : GDK_PIXBUF(g_object_ref(pixbuf));
    }
    g_object_unref(loader);
    return out;
}

// WM_NAME for window managers and pagers that read only it: GDK writes it
// only when the title can be put in the process's locale, and we keep the C
// locale, so a Chinese title would leave it unset. Xlib converts to the
// ICCCM encodings itself (STRING where Latin-1 holds it, else compound text).
void SetWmName(GtkWidget* window, const std::string& title) {
#ifdef GDK_WINDOWING_X11
    GdkWindow* gdkWindow = gtk_widget_get_window(window);
    // Before realization there is no GdkWindow, so nothing is written. OnRealize calls this again
    // once the window exists.
    if (!gdkWindow || !GDK_IS_X11_WINDOW(gdkWindow)) return;
    Display* display = GDK_WINDOW_XDISPLAY(gdkWindow);
    char* list[] = {const_cast<char*>(title.c_str())};
    XTextProperty property{};
    if (Xutf8TextListToTextProperty(display, list, 1, XStdICCTextStyle, &property) >= Success) {
        XSetWMName(display, GDK_WINDOW_XID(gdkWindow), &property);
        XFree(property.value);
    }
#else
    (void)window;
    (void)title;
#endif
}

// Pixel size and line count of `text` in the dialog font at `points`, laid
// out as a static `width` pixels wide lays it out (wrapping or on one line).
struct Measured {
    int width = 0, height = 0, lines = 0;
};

// A fresh layout is built in the label's context at the requested size. Only a wrapping
// measurement is limited to `width`, while a single-line one reports its natural width.
Measured MeasureText(GtkWidget* label, const std::string& text, double points, int width,
                     bool wrap) {
    PangoLayout* layout = gtk_widget_create_pango_layout(label, text.c_str());
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, MappedFace("").c_str());
    pango_font_description_set_size(desc, static_cast<int>(points * PANGO_SCALE));
    pango_layout_set_font_description(layout, desc);
    if (wrap) {
        pango_layout_set_width(layout, width * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    Measured m;
    pango_layout_get_pixel_size(layout, &m.width, &m.height);
    m.lines = pango_layout_get_line_count(layout);
    pango_font_description_free(desc);
    g_object_unref(layout);
    return m;
}

// The dialog font's size, or a smaller one, at which the text fits its box:
// boxes keep their places, so a text that the dialog font would clip is
// drawn a little smaller instead (never below 6 points).
double FittingSize(GtkWidget* label, const std::string& text, int pointSize, const Rect& box,
                   bool wrap) {
    double points = pointSize;
    // Steps down in half points. For a 9-point dialog it measures 9, 8.5, and so on down to 6.5,
    // and returns 6 without measuring if none of those fit.
    for (; points > 6.0; points -= 0.5) {
        const Measured m = MeasureText(label, text, points, box.w, wrap);
        // Wrapped text grows downwards, so the test is height. A single line grows sideways, so
        // the test is width.
        const bool fits = wrap ? m.height <= box.h : m.width <= box.w;
        if (fits) break;
    }
    return points;
}

class GtkLoop : public LoopBackend {
public:
    // A ms of 0 polls once without blocking. A positive ms arms a timer so the blocking iteration
    // returns by then at the latest. A negative ms blocks until any event or Wakeup.
    void Wait(int ms) override {
        if (ms == 0) {
            g_main_context_iteration(nullptr, FALSE);
            return;
        }
        bool fired = false;
        guint id = 0;
        if (ms > 0) {
            id = g_timeout_add(
                static_cast<guint>(ms),
                +[](gpointer data) -> gboolean {
                    *static_cast<bool*>(data) = true;
                    return G_SOURCE_REMOVE;
                },
                &fired);
        }
        g_main_context_iteration(nullptr, TRUE);
        // The timer is removed if it has not fired, because its callback writes to `fired` on this
        // stack frame, which is gone once Wait returns.
        if (id && !fired) g_source_remove(id);
    }
    // Makes a blocked g_main_context_iteration return, for example after another thread has queued
    // work for the UI thread.
    void Wakeup() override { g_main_context_wakeup(nullptr); }
};

struct Item {
    Handle handle = 0;
    Kind kind = Kind::Static;
    GtkWidget* widget = nullptr;  // what sits in the parent's container
    GtkWidget* inner = nullptr;   // label, tree view, ...
    GtkWidget* fixed = nullptr;   // where children go
    GtkWidget* header = nullptr;
    GtkWidget* menuButton = nullptr;
    GtkCssProvider* colour = nullptr;
    // The previous snapshot lets Update skip work whose inputs have not changed. hasLast stays
    // false until the first Update.
    Snapshot last;
    bool hasLast = false;
    // Mirrors the iconified state; OnWindowState updates it when the user minimizes, so
    // UpdateTopLevel does not undo the user's choice.
    bool minimized = false;
    // Zero means the text has not been fitted yet, which forces FittingSize on the next Update.
    double points = 0;  // static: the size its text is drawn at
    bool wrap = false;
};

class GtkRenderer : public Renderer {
public:
    explicit GtkRenderer(InputSink* input) : input_(input) {}

    void Create(const Snapshot& s) override {
        // operator[] creates the entry. The handle is stored on the widgets as object data so that
        // signal callbacks can map a widget back to its model handle.
        Item& item = items_[s.handle];
        item.handle = s.handle;
        item.kind = s.kind;
        switch (s.kind) {
            case Kind::TopLevel:
                CreateTopLevel(item, s);
                break;
            case Kind::Static:
                item.widget = item.inner = gtk_label_new(nullptr);
                gtk_label_set_line_wrap(GTK_LABEL(item.inner), TRUE);
                gtk_label_set_line_wrap_mode(GTK_LABEL(item.inner), PANGO_WRAP_WORD_CHAR);
                gtk_label_set_xalign(GTK_LABEL(item.inner), 0);
                gtk_label_set_yalign(GTK_LABEL(item.inner), 0);
                // A one-character width request keeps a long text from widening the label. The
                // size request in Update sets the real width.
                gtk_label_set_max_width_chars(GTK_LABEL(item.inner), 1);
                break;
            case Kind::Icon:
                item.widget = item.inner = gtk_image_new();
                gtk_widget_set_halign(item.widget, GTK_ALIGN_START);
                gtk_widget_set_valign(item.widget, GTK_ALIGN_START);
                break;
            case Kind::Button:
                item.widget = item.inner = gtk_button_new_with_label("");
                g_signal_connect(item.widget, "clicked", G_CALLBACK(OnClicked), this);
                break;
            case Kind::GroupBox:
                item.widget = item.inner = gtk_frame_new(nullptr);
                break;
            case Kind::Edit:
                item.widget = item.inner = gtk_entry_new();
                gtk_entry_set_width_chars(GTK_ENTRY(item.inner), 1);
                g_signal_connect(item.widget, "changed", G_CALLBACK(OnChanged), this);
                break;
            case Kind::ListView: {
                item.widget = gtk_scrolled_window_new(nullptr, nullptr);
                gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(item.widget),
                                               GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
                item.inner = gtk_tree_view_new();
                // As on the platform, no row starts selected.
                gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(item.inner)),
                                            GTK_SELECTION_NONE);
                gtk_container_add(GTK_CONTAINER(item.widget), item.inner);
                gtk_widget_show(item.inner);
                break;
            }
            case Kind::Progress:
                item.widget = item.inner = gtk_progress_bar_new();
                gtk_widget_set_valign(item.widget, GTK_ALIGN_CENTER);
                break;
            case Kind::Host:
            case Kind::View:
                item.widget = item.fixed = gtk_fixed_new();
                break;
        }
        if (s.kind != Kind::TopLevel) {
            g_object_set_data(G_OBJECT(item.widget), "netdiag-handle",
                              GUINT_TO_POINTER(static_cast<guint>(s.handle)));
            if (item.inner && item.inner != item.widget)
                g_object_set_data(G_OBJECT(item.inner), "netdiag-handle",
                                  GUINT_TO_POINTER(static_cast<guint>(s.handle)));
            // Focus is reported from the inner widget where there is one, for example the tree
            // view inside a scrolled window, because that is the widget that receives keyboard
            // focus.
            g_signal_connect(item.inner ? item.inner : item.widget, "focus-in-event",
                             G_CALLBACK(OnFocus), this);
            auto parent = items_.find(s.parent);
            // A child is placed only when its parent is already known and has a container. A
            // top-level's container is a GtkLayout and other hosts use GtkFixed, which need
            // different calls.
            if (parent != items_.end() && parent->second.fixed) {
                GtkWidget* container = parent->second.fixed;
                if (GTK_IS_LAYOUT(container)) {
                    gtk_layout_put(GTK_LAYOUT(container), item.widget, s.rect.x, s.rect.y);
                } else {
                    gtk_fixed_put(GTK_FIXED(container), item.widget, s.rect.x, s.rect.y);
                }
            }
        }
        // Create sets up only structure. All visible properties come from the same Update path
        // used for later changes.
        Update(s);
    }

    void Update(const Snapshot& s) override {
        auto it = items_.find(s.handle);
        if (it == items_.end()) return;
        Item& item = it->second;
        const Snapshot* last = item.hasLast ? &item.last : nullptr;
        std::string text = WithoutMnemonics(s.text);
        switch (s.kind) {
            case Kind::TopLevel:
                UpdateTopLevel(item, s, last);
                break;
            case Kind::Static:
                gtk_label_set_text(GTK_LABEL(item.inner), text.c_str());
                // A one-line label keeps its line (a little overflow reads
                // better than a broken word); taller ones wrap.
                item.wrap = s.rect.h >= 24;
                gtk_label_set_line_wrap(GTK_LABEL(item.inner), item.wrap);
                // Fitting is costly because it may measure many times, so it is redone only when
                // the text or box size changes, or when no size has been fitted yet.
                if (!last || last->text != s.text || last->rect.w != s.rect.w ||
                    last->rect.h != s.rect.h || item.points == 0) {
                    item.points = FittingSize(item.inner, text, s.pointSize, s.rect, item.wrap);
                    PangoAttrList* attrs = pango_attr_list_new();
                    pango_attr_list_insert(
                        attrs, pango_attr_size_new(static_cast<int>(item.points * PANGO_SCALE)));
                    gtk_label_set_attributes(GTK_LABEL(item.inner), attrs);
                    pango_attr_list_unref(attrs);
                }
                SetColour(item, s.hasTextColor, s.textColor);
                break;
            case Kind::Icon:
                if (!last || last->iconPng != s.iconPng) {
                    GdkPixbuf* pb = PixbufFromPng(s.iconPng, 32);
                    gtk_image_set_from_pixbuf(GTK_IMAGE(item.inner), pb);
                    if (pb) g_object_unref(pb);
                }
                break;
            case Kind::Button: {
                gtk_button_set_label(GTK_BUTTON(item.inner), text.c_str());
                GtkStyleContext* ctx = gtk_widget_get_style_context(item.inner);
                // The default-button class is only added here, never removed.
                if (s.defaultButton) gtk_style_context_add_class(ctx, "netdiag-default");
                break;
            }
            case Kind::GroupBox:
                gtk_frame_set_label(GTK_FRAME(item.inner), text.empty() ? nullptr : text.c_str());
                break;
            case Kind::Edit:
                // The text is set only when it differs, so the cursor is not reset on every
                // update. updating_ stops OnChanged from reporting this change back as a user
                // edit.
                if (std::string(gtk_entry_get_text(GTK_ENTRY(item.inner))) != s.text) {
                    updating_ = true;
                    gtk_entry_set_text(GTK_ENTRY(item.inner), s.text.c_str());
                    updating_ = false;
                }
                gtk_entry_set_has_frame(GTK_ENTRY(item.inner), s.border);
                break;
            case Kind::ListView:
                UpdateList(item, s, last);
                break;
            case Kind::Progress: {
                double range = s.upper - s.lower;
                // For example, lower 0, upper 200 and pos 50 give 0.25. An empty or inverted range
                // shows 0.
                double fraction = range > 0 ? (s.pos - s.lower) / range : 0;
                gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(item.inner), fraction);
                break;
            }
            case Kind::Host:
            case Kind::View:
                break;
        }
        if (s.kind != Kind::TopLevel) {
            GtkWidget* parent = gtk_widget_get_parent(item.widget);
            // The widget is moved only when its position changed. The size request and visibility
            // are applied every time, and a zero-sized box is hidden rather than drawn at GTK's
            // minimum size.
            if (parent && (!last || last->rect.x != s.rect.x || last->rect.y != s.rect.y)) {
                if (GTK_IS_LAYOUT(parent)) {
                    gtk_layout_move(GTK_LAYOUT(parent), item.widget, s.rect.x, s.rect.y);
                } else if (GTK_IS_FIXED(parent)) {
                    gtk_fixed_move(GTK_FIXED(parent), item.widget, s.rect.x, s.rect.y);
                }
            }
            gtk_widget_set_size_request(item.widget, s.rect.w, s.rect.h);
            gtk_widget_set_visible(item.widget, s.visible && s.rect.w > 0 && s.rect.h > 0);
            gtk_widget_set_sensitive(item.widget, s.enabled);
        }
        item.last = s;
        item.hasLast = true;
        // Any change may move something on screen, so the screen map is refreshed.
        ScheduleScreenMap();
    }

    void Destroy(Handle handle) override {
        auto it = items_.find(handle);
        if (it == items_.end()) return;
        Item& item = it->second;
        if (item.colour) g_object_unref(item.colour);
        GtkWidget* widget = item.widget;
        // The entry is erased before the widget is destroyed. The CSS provider is released here
        // because the item holds its own reference to it.
        items_.erase(it);
        if (widget) gtk_widget_destroy(widget);
        ScheduleScreenMap();
    }

    // Measures the 52 ASCII letters in the mapped face. cx is their average width rounded: w = 312
    // gives (312 / 26 + 1) / 2 = (12 + 1) / 2 = 6. cy is ascent plus descent converted from Pango
    // units to pixels and truncated.
    void BaseUnits(const std::string& face, int pointSize, int* cx, int* cy) override {
        PangoContext* ctx = gdk_pango_context_get();
        PangoFontDescription* desc = pango_font_description_new();
        pango_font_description_set_family(desc, MappedFace(face).c_str());
        pango_font_description_set_size(desc, pointSize * PANGO_SCALE);
        PangoLayout* layout = pango_layout_new(ctx);
        pango_layout_set_font_description(layout, desc);
        pango_layout_set_text(layout, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", -1);
        int w = 0, h = 0;
        pango_layout_get_pixel_size(layout, &w, &h);
        PangoFontMetrics* metrics = pango_context_get_metrics(ctx, desc, nullptr);
        *cx = (w / 26 + 1) / 2;
        *cy = (pango_font_metrics_get_ascent(metrics) + pango_font_metrics_get_descent(metrics)) /
              PANGO_SCALE;
        pango_font_metrics_unref(metrics);
        g_object_unref(layout);
        pango_font_description_free(desc);
        g_object_unref(ctx);
    }

    // Reports how a static's text sits in its box, and only for statics that have been updated at
    // least once.
    bool Fit(Handle handle, TextFit* fit) override {
        auto it = items_.find(handle);
        if (it == items_.end() || it->second.kind != Kind::Static || !it->second.hasLast)
            return false;
        Item& item = it->second;
        // What is drawn: the label's own layout at its allocated width.
        PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(item.inner));
        int w = 0, h = 0;
        pango_layout_get_pixel_size(layout, &w, &h);
        const int lines = pango_layout_get_line_count(layout);
        const std::string text = WithoutMnemonics(item.last.text);
        // The line height comes from the drawn layout. When there is no text to measure, it falls
        // back to measuring "Ag" at the fitted size. For example, h = 30 over 2 lines gives 15,
        // and a box 40 high then holds 40 / 15 = 2 lines.
        const int lineHeight =
            lines > 0 && !text.empty()
                ? h / lines
                : MeasureText(item.inner, "Ag", item.points, item.last.rect.w, false).height;
        fit->lines = text.empty() ? 0 : lines;
        fit->linesHeld = lineHeight > 0 ? item.last.rect.h / lineHeight : 0;
        fit->widthNeeded = w;
        fit->width = item.last.rect.w;
        fit->pointSize = item.points;
        return true;
    }

    // Gives the X11 window id of a top-level, or 0 for other kinds, for windows not yet realized,
    // and off X11.
    unsigned long NativeId(Handle handle) override {
#ifdef GDK_WINDOWING_X11
        auto it = items_.find(handle);
        if (it == items_.end() || it->second.kind != Kind::TopLevel) return 0;
        GdkWindow* window = gtk_widget_get_window(it->second.widget);
        if (window && GDK_IS_X11_WINDOW(window)) return GDK_WINDOW_XID(window);
#else
        (void)handle;
#endif
        return 0;
    }

private:
    static void OnRealize(GtkWidget* widget, gpointer) {
        SetWmName(widget, gtk_window_get_title(GTK_WINDOW(widget))
                              ? gtk_window_get_title(GTK_WINDOW(widget))
                              : "");
    }

    // Builds a fixed-size, centred window with a header bar that holds the close button and a menu
    // button for the system menu. Configure and map events schedule the screen map, because moving
    // or showing the window moves every control on screen.
    void CreateTopLevel(Item& item, const Snapshot& s) {
        item.widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWindow* window = GTK_WINDOW(item.widget);
        gtk_window_set_resizable(window, FALSE);
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
        GtkStyleContext* ctx = gtk_widget_get_style_context(item.widget);
        gtk_style_context_add_class(ctx, "netdiag-dialog");
        gtk_style_context_add_class(ctx, s.pointSize <= 8 ? "netdiag-pt8" : "netdiag-pt9");
        item.header = gtk_header_bar_new();
        gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(item.header), TRUE);
        item.menuButton = gtk_menu_button_new();
        gtk_header_bar_pack_start(GTK_HEADER_BAR(item.header), item.menuButton);
        gtk_window_set_titlebar(window, item.header);
        gtk_widget_show(item.header);
        // A layout, unlike a fixed container, asks for no more room than the
        // template gives the dialog, whatever its children would like.
        item.fixed = gtk_layout_new(nullptr, nullptr);
        gtk_container_add(GTK_CONTAINER(item.widget), item.fixed);
        gtk_widget_show(item.fixed);
        g_object_set_data(G_OBJECT(item.widget), "netdiag-handle",
                          GUINT_TO_POINTER(static_cast<guint>(s.handle)));
        g_signal_connect_after(item.widget, "realize", G_CALLBACK(OnRealize), this);
        g_signal_connect(item.widget, "delete-event", G_CALLBACK(OnDelete), this);
        g_signal_connect(item.widget, "key-press-event", G_CALLBACK(OnKey), this);
        g_signal_connect(item.widget, "window-state-event", G_CALLBACK(OnWindowState), this);
        g_signal_connect(item.widget, "configure-event", G_CALLBACK(OnConfigure), this);
        g_signal_connect(item.widget, "map-event", G_CALLBACK(OnConfigure), this);
    }

    void UpdateTopLevel(Item& item, const Snapshot& s, const Snapshot* last) {
        GtkWindow* window = GTK_WINDOW(item.widget);
        std::string title = WithoutMnemonics(s.text);
        gtk_header_bar_set_title(GTK_HEADER_BAR(item.header), title.c_str());
        gtk_window_set_title(window, title.c_str());
        SetWmName(item.widget, title);
        // The minimize button is shown only when the template asks for a minimize box. The menu
        // slot is always present and hides itself when empty.
        gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(item.header),
                                             s.minimizeBox ? "menu:minimize,close" : "menu:close");
        gtk_widget_set_size_request(item.fixed, s.rect.w, s.rect.h);
        gtk_widget_set_sensitive(item.fixed, s.enabled);
        gtk_widget_set_sensitive(item.header, s.enabled);
        gtk_window_set_keep_above(window, s.topmost);
        gtk_window_set_skip_taskbar_hint(window, s.toolWindow);
        if (!last || last->toolWindow != s.toolWindow)
            gtk_window_set_type_hint(
                window, s.toolWindow ? GDK_WINDOW_TYPE_HINT_DIALOG : GDK_WINDOW_TYPE_HINT_NORMAL);
        auto owner = items_.find(s.owner);
        // Only a known top-level owner makes the window transient. Any other owner clears the
        // relation.
        gtk_window_set_transient_for(window,
                                     owner != items_.end() && owner->second.kind == Kind::TopLevel
                                         ? GTK_WINDOW(owner->second.widget)
                                         : nullptr);
        if (!last || last->iconPng != s.iconPng) {
            GdkPixbuf* pb = PixbufFromPng(s.iconPng, 0);
            gtk_window_set_icon(window, pb);
            // The first window icon becomes the program's: dialogs and
            // message boxes that set none show it too.
            if (pb && !defaultIcon_) {
                gtk_window_set_default_icon(pb);
                defaultIcon_ = true;
            }
            if (pb) g_object_unref(pb);
        }
        // Only the item count is compared, so a menu is rebuilt when items are added or removed.
        if (!last || last->menu.size() != s.menu.size()) RebuildMenu(item, s);
        gtk_widget_set_visible(item.widget, s.visible);
        // Iconifying is applied only to visible windows, and only when the wanted state differs
        // from the state last tracked.
        if (s.visible && s.minimized != item.minimized) {
            item.minimized = s.minimized;
            if (s.minimized) {
                gtk_window_iconify(window);
            } else {
                gtk_window_deiconify(window);
            }
        }
    }

    // Each entry carries the window handle and the command id, so OnMenu can report the choice
    // without looking anything up.
    void RebuildMenu(Item& item, const Snapshot& s) {
        GtkWidget* menu = gtk_menu_new();
        for (const MenuItem& m : s.menu) {
            GtkWidget* entry = gtk_menu_item_new_with_label(m.text.c_str());
            g_object_set_data(G_OBJECT(entry), "netdiag-handle",
                              GUINT_TO_POINTER(static_cast<guint>(s.handle)));
            g_object_set_data(G_OBJECT(entry), "netdiag-id", GUINT_TO_POINTER(m.id));
            g_signal_connect(entry, "activate", G_CALLBACK(OnMenu), this);
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
            gtk_widget_show(entry);
        }
        gtk_menu_button_set_popup(GTK_MENU_BUTTON(item.menuButton), menu);
        gtk_widget_set_visible(item.menuButton, !s.menu.empty());
    }

    void UpdateList(Item& item, const Snapshot& s, const Snapshot* last) {
        GtkTreeView* view = GTK_TREE_VIEW(item.inner);
        // Columns are rebuilt whenever their titles or widths change. Rows are rebuilt when they
        // change or when the columns did, because the store's column count must match the view's
        // columns.
        bool columnsChanged =
            !last || last->columns != s.columns || last->columnWidths != s.columnWidths;
        if (columnsChanged) {
            while (GtkTreeViewColumn* c = gtk_tree_view_get_column(view, 0))
                gtk_tree_view_remove_column(view, c);
            for (size_t i = 0; i < s.columns.size(); ++i) {
                GtkCellRenderer* cell = gtk_cell_renderer_text_new();
                GtkTreeViewColumn* c = gtk_tree_view_column_new_with_attributes(
                    s.columns[i].c_str(), cell, "text", static_cast<int>(i), nullptr);
                gtk_tree_view_column_set_sizing(c, GTK_TREE_VIEW_COLUMN_FIXED);
                gtk_tree_view_column_set_fixed_width(c, s.columnWidths[i]);
                gtk_tree_view_append_column(view, c);
            }
        }
        if (columnsChanged || last->rows != s.rows) {
            int n = static_cast<int>(s.columns.size());
            if (n == 0) {
                gtk_tree_view_set_model(view, nullptr);
                return;
            }
            std::vector<GType> types(n, G_TYPE_STRING);
            GtkListStore* store = gtk_list_store_newv(n, types.data());
            for (auto& row : s.rows) {
                GtkTreeIter iter;
                gtk_list_store_append(store, &iter);
                // A short row leaves its remaining cells empty, and cells beyond the column count
                // are ignored.
                for (int c = 0; c < n && c < static_cast<int>(row.size()); ++c)
                    gtk_list_store_set(store, &iter, c, row[c].c_str(), -1);
            }
            // The view takes its own reference to the store, so the local one is dropped.
            gtk_tree_view_set_model(view, GTK_TREE_MODEL(store));
            g_object_unref(store);
        }
        gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(item.widget),
                                            s.border ? GTK_SHADOW_IN : GTK_SHADOW_NONE);
    }

    // Each static gets one CSS provider, added once at a priority above the global stylesheet so
    // it wins. Later calls only reload its text.
    void SetColour(Item& item, bool set, std::uint32_t colour) {
        if (!item.colour) {
            item.colour = gtk_css_provider_new();
            gtk_style_context_add_provider(gtk_widget_get_style_context(item.inner),
                                           GTK_STYLE_PROVIDER(item.colour),
                                           GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
        }
        char css[96] = "label { }";
        // The colour is stored red in the low byte, so 0x0000FF gives rgb(255,0,0). Without `set`,
        // an empty rule replaces any colour loaded before.
        if (set)
            std::snprintf(css, sizeof css, "label { color: rgb(%u,%u,%u); }", colour & 0xFF,
                          (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
        gtk_css_provider_load_from_data(item.colour, css, -1, nullptr);
    }

    // Returns 0 for an object that never had a handle attached.
    static Handle HandleOf(gpointer object) {
        return static_cast<Handle>(
            GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(object), "netdiag-handle")));
    }

    static void OnClicked(GtkButton* button, gpointer self) {
        static_cast<GtkRenderer*>(self)->input_->Clicked(HandleOf(button));
    }

    static void OnChanged(GtkEditable* edit, gpointer self) {
        auto* r = static_cast<GtkRenderer*>(self);
        if (r->updating_) return;
        r->input_->TextEdited(HandleOf(edit), gtk_entry_get_text(GTK_ENTRY(edit)));
    }

    static gboolean OnFocus(GtkWidget* widget, GdkEvent*, gpointer self) {
        static_cast<GtkRenderer*>(self)->input_->Focused(HandleOf(widget));
        return FALSE;
    }

    static gboolean OnDelete(GtkWidget* widget, GdkEvent*, gpointer self) {
        static_cast<GtkRenderer*>(self)->input_->CloseRequested(HandleOf(widget));
        // TRUE keeps GTK from destroying the window. The model closes it later through Destroy if
        // it agrees.
        return TRUE;  // the model decides whether the window goes away
    }

    static gboolean OnKey(GtkWidget* widget, GdkEventKey* event, gpointer self) {
        unsigned vk = 0;
        if (event->keyval == GDK_KEY_Escape) vk = 0x1B;
        if (event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter) vk = 0x0D;
        // Only Escape and Enter, including keypad Enter, are forwarded, as the virtual-key codes
        // 0x1B and 0x0D. Other keys go on to the focused widget.
        if (!vk) return FALSE;
        static_cast<GtkRenderer*>(self)->input_->Key(HandleOf(widget), vk);
        return TRUE;
    }

    static gboolean OnWindowState(GtkWidget* widget, GdkEventWindowState* event, gpointer self) {
        if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
            auto* r = static_cast<GtkRenderer*>(self);
            bool minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
            auto it = r->items_.find(HandleOf(widget));
            // The tracked state is updated before the model hears of it, so the Update that
            // follows sees no difference and does not iconify or restore again.
            if (it != r->items_.end()) it->second.minimized = minimized;
            r->input_->MinimizedChanged(HandleOf(widget), minimized);
        }
        return FALSE;
    }

    static void OnMenu(GtkMenuItem* entry, gpointer self) {
        auto id = static_cast<unsigned>(
            GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(entry), "netdiag-id")));
        static_cast<GtkRenderer*>(self)->input_->MenuChosen(HandleOf(entry), id);
    }

    // With NETDIAG_UI_SCREEN_MAP set, the file it names always lists where
    // the visible windows and controls are on the screen, one per line:
    // kind, text, x, y, width, height (TAB-separated, UTF-8). Programs that
    // drive the real window from outside, as a person would with the mouse,
    // find their targets there.
    void ScheduleScreenMap() {
        // Many changes within one pass of the main loop collapse into one idle write.
        if (mapScheduled_ || !std::getenv("NETDIAG_UI_SCREEN_MAP")) return;
        mapScheduled_ = true;
        g_idle_add(
            [](gpointer self) -> gboolean {
                static_cast<GtkRenderer*>(self)->WriteScreenMap();
                return G_SOURCE_REMOVE;
            },
            this);
    }

    void WriteScreenMap() {
        mapScheduled_ = false;
        const char* path = std::getenv("NETDIAG_UI_SCREEN_MAP");
        if (!path) return;
        // Indexed by the integer value of Kind, so the order of these names has to follow Kind's
        // order.
        static const char* const kNames[] = {"window", "static", "icon",     "button", "group",
                                             "edit",   "list",   "progress", "host",   "view"};
        std::string lines;
        for (const auto& [handle, item] : items_) {
            if (!item.widget || !gtk_widget_get_mapped(item.widget) || !item.hasLast) continue;
            GtkWidget* top = gtk_widget_get_toplevel(item.widget);
            GdkWindow* window = gtk_widget_get_window(top);
            if (!window) continue;
            int ox = 0, oy = 0, x = 0, y = 0;
            gdk_window_get_origin(window, &ox, &oy);
            // A top-level reports its content area, the layout without the header bar, so its
            // coordinates line up with its controls. Positions are screen coordinates: the top
            // window's origin plus the area's offset within it.
            GtkWidget* area = item.kind == Kind::TopLevel ? item.fixed : item.widget;
            if (!area || !gtk_widget_translate_coordinates(area, top, 0, 0, &x, &y)) continue;
            GtkAllocation size;
            gtk_widget_get_allocation(area, &size);
            char place[96];
            std::snprintf(place, sizeof place, "\t%d\t%d\t%d\t%d\n", ox + x, oy + y, size.width,
                          size.height);
            std::string text = WithoutMnemonics(item.last.text);
            // Tabs and line breaks in texts become spaces, so each entry stays one line with
            // exactly six fields.
            for (char& c : text)
                if (c == '\t' || c == '\n' || c == '\r') c = ' ';
            lines += std::string(kNames[static_cast<int>(item.kind)]) + "\t" + text + place;
        }
        // Writes to a side file and renames it over the target, so a reader sees either the old
        // map or the new one, never half a file.
        const std::string temporary = std::string(path) + ".new";
        if (FILE* out = std::fopen(temporary.c_str(), "w")) {
            std::fputs(lines.c_str(), out);
            std::fclose(out);
            std::rename(temporary.c_str(), path);
        }
    }

    static gboolean OnConfigure(GtkWidget*, GdkEvent*, gpointer self) {
        static_cast<GtkRenderer*>(self)->ScheduleScreenMap();
        return FALSE;
    }

    InputSink* input_;
    std::map<Handle, Item> items_;
    bool updating_ = false;
    bool mapScheduled_ = false;
    bool defaultIcon_ = false;
};

}  // namespace

GtkParts StartGtk(InputSink* input, const std::string& programClass) {
    // Keep the C locale: numbers in reports must not follow the desktop's.
    gtk_disable_setlocale();
    // The program name has to be set before GTK initializes. The class is derived from it with its
    // first letter capitalised, so "diag" becomes "Diag".
    if (!programClass.empty()) g_set_prgname(programClass.c_str());
    // Without a display, the caller receives empty parts.
    if (!gtk_init_check(nullptr, nullptr)) return {};
    if (!programClass.empty()) {
        std::string capitalised = programClass;
        capitalised[0] =
            static_cast<char>(std::toupper(static_cast<unsigned char>(capitalised[0])));
        gdk_set_program_class(capitalised.c_str());
    }
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kCss, -1, nullptr);
    // The stylesheet is installed for the whole screen at application priority. The screen keeps
    // its own reference, so the local one is dropped.
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    static GtkLoop loop;
    // Both objects are function statics, so only the first call's `input` is used. The renderer is
    // never deleted and lives for the rest of the run.
    static GtkRenderer* renderer = new GtkRenderer(input);
    return {&loop, renderer};
}

}  // namespace ui::render
