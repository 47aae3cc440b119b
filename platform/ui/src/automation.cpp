// Automation: what tests and demos use to see and drive the windows.
#include <ui/automation.h>
#include <ui/controls.h>
#include <ui/dialog.h>

#include <deque>
#include <mutex>
#include <set>
#include <string>

#include "core.h"
#include "objects.h"

namespace ui::automation {
namespace {

using core::Find;
using core::Window;

// Tests drive the windows through calls that run their bodies on the user-interface thread via
// OnUiValue and wait for them, so window records are read only there. Input is simulated by
// posting the messages a user's action would produce, after checking that the target and all its
// ancestors are visible and enabled. Queued modal handlers are taken one per modal that starts, in
// order, and message boxes are also logged. A recorder keeps each visible change of state for a
// watched set of controls.
struct Modals {
    std::mutex mutex;
    std::deque<ModalHandler> handlers;
    std::vector<ModalInfo> boxes;
};

Modals& M() {
    // The registry is never deleted, so it stays usable while other statics are being destroyed.
    static Modals* m = new Modals;
    return *m;
}

bool ShownAndEnabled(Window* w) {
    // The walk goes from the window up through its parents: any hidden or disabled ancestor makes
    // the window unusable, as it would be for a user.
    for (Window* p = w; p; p = Find(p->parent))
        if (!p->visible || !p->enabled) return false;
    return true;
}

template <typename T, typename F>
T OnUiValue(F f) {
    T value{};
    // With no target window, OnUi always runs the call. It runs it inline when no user-interface
    // thread has started or when this is that thread. Otherwise it queues the call and blocks
    // until the call has run.
    core::OnUi(nullptr, [&]() -> LRESULT {
        value = f();
        return 0;
    });
    return value;
}

}  // namespace

void OnNextModal(ModalHandler handler) {
    std::lock_guard lock(M().mutex);
    // Handlers are used first-in first-out, one per modal as it starts (see ModalStarted).
    M().handlers.push_back(std::move(handler));
}

void ClearModalHandlers() {
    std::lock_guard lock(M().mutex);
    M().handlers.clear();
}

size_t PendingModalHandlers() {
    std::lock_guard lock(M().mutex);
    return M().handlers.size();
}

std::vector<ModalInfo> MessageBoxLog() {
    std::lock_guard lock(M().mutex);
    return M().boxes;
}

void ClearMessageBoxLog() {
    std::lock_guard lock(M().mutex);
    M().boxes.clear();
}

ModalHandler ClickButton(int id) {
    // FindControl runs when the modal appears, so the id is looked up in that modal. If the button
    // is missing, hidden or disabled, Click simply returns false.
    return [id](const ModalInfo& info) { Click(FindControl(info.hwnd, id)); };
}

ModalHandler PressKey(UINT vk) {
    return [vk](const ModalInfo& info) { Key(info.hwnd, vk); };
}

ModalHandler TypeAndClick(int editId, std::wstring text, int buttonId) {
    return [=](const ModalInfo& info) {
        // Type posts EN_CHANGE before Click posts BN_CLICKED, and the queue is first-in first-out,
        // so the dialog sees the new text before the click.
        Type(FindControl(info.hwnd, editId), text);
        Click(FindControl(info.hwnd, buttonId));
    };
}

// The call returns at once, and the task runs later, in posting order, on the user-interface loop.
void RunOnUi(std::function<void()> task) { core::PostTask(std::move(task)); }

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    // The loop runs on the calling thread until done is true, a quit is requested or the timeout
    // passes. The final done() call reports whether the condition was met, not just whether time
    // ran out.
    core::RunLoop(done, std::chrono::steady_clock::now() + timeout);
    return done();
}

void PumpFor(std::chrono::milliseconds duration) {
    // The loop keeps pumping for the whole duration unless a quit is requested first.
    core::RunLoop([] { return false; }, std::chrono::steady_clock::now() + duration);
}

std::vector<HWND> TopLevelWindows() {
    return OnUiValue<std::vector<HWND>>([] {
        std::vector<HWND> out;
        for (HWND h : core::AllWindows()) {
            Window* w = Find(h);
            // Only visible top-level windows are listed. Find cannot fail here, because the
            // handles were just read from the table on the same thread.
            if (w->kind == render::Kind::TopLevel && w->visible) out.push_back(h);
        }
        return out;
    });
}

HWND FindTopLevel(const std::wstring& caption) {
    // Each Text call goes back to the user-interface thread. The first visible top-level window
    // whose caption matches exactly wins.
    for (HWND h : TopLevelWindows())
        if (Text(h) == caption) return h;
    return nullptr;
}

HWND FindControl(HWND parent, int id) {
    // The search covers everything below parent, and the parent itself is never matched. All
    // children of a node are checked before any of them is descended into, so a direct child with
    // the id wins over a deeper one.
    return OnUiValue<HWND>([&]() -> HWND {
        std::vector<HWND> todo{parent};
        while (!todo.empty()) {
            Window* w = Find(todo.back());
            todo.pop_back();
            if (!w) continue;
            for (HWND child : w->children) {
                Window* c = Find(child);
                if (c && c->id == id) return child;
                todo.push_back(child);
            }
        }
        return nullptr;
    });
}

std::wstring Text(HWND hwnd) {
    return OnUiValue<std::wstring>([&] {
        Window* w = Find(hwnd);
        return w ? w->text : std::wstring();
    });
}

bool Enabled(HWND hwnd) { return IsWindowEnabled(hwnd) != FALSE; }
bool Visible(HWND hwnd) { return IsWindowVisible(hwnd) != FALSE; }

ProgressState Progress(HWND hwnd) {
    return OnUiValue<ProgressState>([&] {
        Window* w = Find(hwnd);
        // A window that is gone reads as range 0..0 at position 0.
        return w ? ProgressState{w->lower, w->upper, w->pos} : ProgressState{0, 0, 0};
    });
}

std::vector<std::wstring> Columns(HWND list) {
    return OnUiValue<std::vector<std::wstring>>([&] {
        std::vector<std::wstring> out;
        if (Window* w = Find(list))
            for (auto& c : w->columns) out.push_back(c.text);
        return out;
    });
}

std::vector<std::vector<std::wstring>> Rows(HWND list) {
    return OnUiValue<std::vector<std::vector<std::wstring>>>([&] {
        std::vector<std::vector<std::wstring>> out;
        if (Window* w = Find(list)) {
            for (auto row : w->rows) {
                // Rows are padded with empty cells up to the column count: a one-cell row under
                // three columns yields three strings. Rows longer than the column count keep their
                // extra cells.
                row.resize(std::max(row.size(), w->columns.size()));
                out.push_back(row);
            }
        }
        return out;
    });
}

COLORREF TextColor(HWND control) {
    return OnUiValue<COLORREF>([&] {
        bool set = false;
        COLORREF c = core::QueryTextColor(control, &set);
        // When QueryTextColor sets no colour, the system window-text colour is reported.
        return set ? c : GetSysColor(COLOR_WINDOWTEXT);
    });
}

RECT Rect(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
}

std::wstring ClassName(HWND hwnd) {
    return OnUiValue<std::wstring>([&] {
        Window* w = Find(hwnd);
        return w ? w->className : std::wstring();
    });
}

std::vector<MenuItem> SystemMenu(HWND hwnd) {
    return OnUiValue<std::vector<MenuItem>>([&] {
        std::vector<MenuItem> out;
        Window* w = Find(hwnd);
        if (!w || !w->systemMenu) return out;
        if (auto* m = objects::FindMenu(w->systemMenu)) {
            // The first four menu items are skipped, and only the items after them are reported.
            for (size_t i = 4; i < m->items.size(); ++i) out.push_back(m->items[i]);
        }
        return out;
    });
}

bool DefaultButton(HWND button) {
    return OnUiValue<bool>([&] {
        Window* w = Find(button);
        // The low four style bits hold the button type, and BS_DEFPUSHBUTTON there marks the
        // default button.
        return w && w->kind == render::Kind::Button && (w->style & 0xF) == BS_DEFPUSHBUTTON;
    });
}

std::vector<DrawnIcon> PaintedIcons(HWND hwnd) {
    return OnUiValue<std::vector<DrawnIcon>>([&] {
        Window* w = Find(hwnd);
        return w ? w->painted : std::vector<DrawnIcon>();
    });
}

namespace {

struct Recorder {
    std::mutex mutex;
    std::set<HWND> watched;
    std::vector<RecordedState> states;
};

Recorder& R() {
    static Recorder* r = new Recorder;
    return *r;
}

// List views join cells with "|" and rows with newlines, so rows {a,b},{c} give "a|b\nc". Progress
// bars give their visibility and position, such as "shown 40". Every other kind gives its text.
std::wstring StateOf(const Window& w) {
    switch (w.kind) {
        case render::Kind::ListView: {
            std::wstring out;
            for (size_t r = 0; r < w.rows.size(); ++r) {
                if (r) out += L"\n";
                for (size_t c = 0; c < w.rows[r].size(); ++c) {
                    if (c) out += L"|";
                    out += w.rows[r][c];
                }
            }
            return out;
        }
        case render::Kind::Progress:
            return (w.visible ? L"shown " : L"hidden ") + std::to_wstring(w.pos);
        default:
            return w.text;
    }
}

}  // namespace

void NoteChange(const core::Window& w) {
    Recorder& r = R();
    std::lock_guard lock(r.mutex);
    // Unwatched windows are skipped. The backwards scan stops at this window's latest entry, so a
    // state equal to it is dropped. A return to an older state, as in A, B, A, is still recorded.
    if (!r.watched.count(w.hwnd)) return;
    std::wstring state = StateOf(w);
    // Only what a user could see change: a redraw of the same state is none.
    for (auto it = r.states.rbegin(); it != r.states.rend(); ++it) {
        if (it->hwnd != w.hwnd) continue;
        if (it->state == state) return;
        break;
    }
    r.states.push_back({w.hwnd, std::move(state)});
}

void RecordStates(const std::vector<HWND>& controls) {
    OnUiValue<bool>([&] {
        Recorder& r = R();
        std::lock_guard lock(r.mutex);
        // The watched set is replaced and the log restarts with each live control's current state.
        // Handles that are not live are still watched but get no starting entry.
        r.watched = std::set<HWND>(controls.begin(), controls.end());
        r.states.clear();
        for (HWND hwnd : controls)
            if (Window* w = Find(hwnd)) r.states.push_back({hwnd, StateOf(*w)});
        return true;
    });
}

std::vector<RecordedState> RecordedStates() {
    std::lock_guard lock(R().mutex);
    return R().states;
}

void StopRecording() {
    std::lock_guard lock(R().mutex);
    // Only the watched set is cleared, so RecordedStates still returns the log after stopping.
    R().watched.clear();
}

TextFit StaticTextFit(HWND control) {
    return OnUiValue<TextFit>([&] {
        TextFit fit;
        auto* renderer = core::Renderer();
        render::Renderer::TextFit f;
        // With no renderer (headless), or when it cannot measure the control, measured stays false
        // and the other fields keep their defaults.
        if (!renderer ||
            !renderer->Fit(static_cast<render::Handle>(reinterpret_cast<std::uintptr_t>(control)),
                           &f))
            return fit;
        fit.measured = true;
        fit.lines = f.lines;
        fit.linesHeld = f.linesHeld;
        fit.widthNeeded = f.widthNeeded;
        fit.width = f.width;
        fit.pointSize = f.pointSize;
        return fit;
    });
}

unsigned long NativeWindowId(HWND topLevel) {
    return OnUiValue<unsigned long>([&] {
        auto* renderer = core::Renderer();
        // The result is 0 when running headless.
        return renderer ? renderer->NativeId(static_cast<render::Handle>(
                              reinterpret_cast<std::uintptr_t>(topLevel)))
                        : 0UL;
    });
}

bool Click(HWND button) {
    return OnUiValue<bool>([&] {
        Window* w = Find(button);
        if (!w || w->kind != render::Kind::Button || !ShownAndEnabled(w)) return false;
        // The button becomes the focused control of its top-level window, as a real click would
        // make it.
        if (Window* top = Find(core::TopLevelOf(button))) top->focus = button;
        // WM_COMMAND goes to the parent. The result only says the message was queued, not that
        // anything handled it.
        return core::Post(w->parent, WM_COMMAND, MAKEWPARAM(w->id, BN_CLICKED),
                          reinterpret_cast<LPARAM>(button));
    });
}

bool Type(HWND edit, const std::wstring& text) {
    return OnUiValue<bool>([&] {
        Window* w = Find(edit);
        if (!w || w->kind != render::Kind::Edit || !ShownAndEnabled(w)) return false;
        // The text is set and the renderer updated before EN_CHANGE is posted, so a handler that
        // reads the edit already sees the new text.
        w->text = text;
        core::Changed(edit);
        if (Window* top = Find(core::TopLevelOf(edit))) top->focus = edit;
        return core::Post(w->parent, WM_COMMAND, MAKEWPARAM(w->id, EN_CHANGE),
                          reinterpret_cast<LPARAM>(edit));
    });
}

bool Key(HWND dialog, UINT vk) {
    return OnUiValue<bool>([&] {
        Window* w = Find(dialog);
        if (!w || !w->dialog || !ShownAndEnabled(w)) return false;
        // The key is queued as a task, so this call returns without waiting for the dialog to
        // handle it. True only means the key was queued.
        core::PostTask([dialog, vk] { core::DialogKey(dialog, vk); });
        return true;
    });
}

bool Focus(HWND control) {
    return OnUiValue<bool>([&] {
        Window* w = Find(control);
        if (!w || !ShownAndEnabled(w)) return false;
        // The top-level window of a window that was found is always found, so the result is not
        // checked.
        Find(core::TopLevelOf(control))->focus = control;
        return true;
    });
}

bool CloseBox(HWND topLevel) {
    return OnUiValue<bool>([&] {
        Window* w = Find(topLevel);
        // Only windows without a parent qualify. SC_CLOSE goes through WM_SYSCOMMAND, so the
        // window's own handling decides whether it closes.
        if (!w || w->parent || !ShownAndEnabled(w)) return false;
        return core::Post(topLevel, WM_SYSCOMMAND, SC_CLOSE, 0);
    });
}

bool ChooseSystemMenuItem(HWND topLevel, UINT_PTR id) {
    for (auto& item : SystemMenu(topLevel)) {
        // Separators and grayed items are refused. Only the window's enablement is checked here,
        // not its visibility.
        if (item.id == id && !(item.flags & (MF_SEPARATOR | MF_GRAYED)))
            return Enabled(topLevel) && core::Post(topLevel, WM_SYSCOMMAND, id, 0);
    }
    return false;
}

// Unlike the other actions, these do not check visibility or enablement: they fail only for a
// handle that is not live.
bool Minimize(HWND topLevel) { return core::Post(topLevel, WM_SYSCOMMAND, SC_MINIMIZE, 0); }
bool Restore(HWND topLevel) { return core::Post(topLevel, WM_SYSCOMMAND, SC_RESTORE, 0); }

}  // namespace ui::automation

namespace ui::core {

// Message boxes are logged first. The oldest queued handler, if any, is taken under the lock and
// then run as a posted task on the user-interface thread after this returns, so it can call the
// automation functions freely.
void ModalStarted(const automation::ModalInfo& info) {
    automation::ModalHandler handler;
    bool answerBox = false;
    {
        auto& m = automation::M();
        std::lock_guard lock(m.mutex);
        if (info.messageBox) m.boxes.push_back(info);
        if (!m.handlers.empty()) {
            handler = std::move(m.handlers.front());
            m.handlers.pop_front();
        } else {
            // A message box is answered automatically only when no handler is queued and there is
            // no display.
            answerBox = info.messageBox && Headless();
        }
    }
    HWND hwnd = info.hwnd;
    if (handler) {
        // The handler and info are copied into the task, because the queue entry is gone and info
        // need not outlive this call.
        PostTask([handler, info] { handler(info); });
    } else if (answerBox) {
        // Nobody would ever see it: answered as a user would, with OK.
        PostTask([hwnd] { automation::Click(GetDlgItem(hwnd, IDOK)); });
    }
}

}  // namespace ui::core
