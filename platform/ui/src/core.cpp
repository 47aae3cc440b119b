// The window table, the message queue of the user-interface thread and its
// loop. Other threads never touch a window record: they post, or they send
// and wait until the user-interface thread has carried the call out.
#include "core.h"

#include <kernel/error.h>
#include <kernel/thread.h>
#include <kernel/thread_task.h>
#include <ui/mode.h>
#include <ui/wnd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cwctype>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "objects.h"

namespace ui::core {
namespace {

using Clock = std::chrono::steady_clock;

// Window records live in a map touched only on the user-interface thread. A mutex guards the
// queues, the timers and the set of live handle values that other threads check. Calls from other
// threads become SentItems, which ProcessOneSent runs and marks done, waking the waiting sender.
// ProcessOne serves sent calls first, then posted messages and tasks, then due timers, one item at
// a time. RunLoop pumps until its condition, a quit or its deadline, sleeping in the backend
// between events. Destroy sends WM_DESTROY and destroys children first, then answers senders still
// waiting and drops the window's timers.
struct SentItem {
    HWND hwnd = nullptr;
    std::function<LRESULT()> call;
    LRESULT result = 0;
    // done is set under the mutex, and the sender waits on sentDone until it is true.
    bool done = false;
};

struct PostedItem {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    // A non-empty task marks a task item, and hwnd and message are ignored for it.
    std::function<void()> task;
};

struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT interval;
    // due is the next firing time. Each firing sets it one interval after the moment the timer is
    // served, so missed periods are not made up.
    Clock::time_point due;
    TIMERPROC proc;
};

class Input : public render::InputSink {
public:
    void Clicked(render::Handle button) override;
    void TextEdited(render::Handle edit, const std::string& utf8) override;
    void Key(render::Handle topLevel, unsigned vk) override;
    void Focused(render::Handle control) override;
    void CloseRequested(render::Handle topLevel) override;
    void MenuChosen(render::Handle topLevel, unsigned id) override;
    void MinimizedChanged(render::Handle topLevel, bool minimized) override;
};

struct State {
    std::mutex mutex;  // guards everything below but the UI-thread-only table
    std::condition_variable sentDone;
    bool started = false;
    std::thread::id uiThread;
    render::LoopBackend* loop = nullptr;
    render::Renderer* renderer = nullptr;
    // live holds the handle values of windows not yet destroyed. Any thread may read it under the
    // lock, unlike the window map.
    std::set<std::uintptr_t> live;
    // Items are shared, so a sender can still read its result after ProcessOneSent or Destroy has
    // removed the item from the queue.
    std::deque<std::shared_ptr<SentItem>> sent;
    std::deque<PostedItem> posted;
    std::vector<Timer> timers;
    bool quit = false;
    int quitCode = 0;
    // Handles count up from this value in steps of 4 and wrap back to it past 0x7FFFFFF0, after
    // which a value can be handed out again.
    std::uintptr_t nextHandle = 0x10004;

    // UI thread only.
    std::map<HWND, std::unique_ptr<Window>> windows;
    Input input;
};

State& S() {
    static State* state = new State;  // lives to the end of the process
    return *state;
}

std::uintptr_t Value(HWND hwnd) { return reinterpret_cast<std::uintptr_t>(hwnd); }

bool LiveLocked(HWND hwnd) { return hwnd && S().live.count(Value(hwnd)) != 0; }

}  // namespace

void EnsureStarted() {
    State& s = S();
    {
        std::lock_guard lock(s.mutex);
        if (s.started) return;
        s.started = true;
        // The first thread to call EnsureStarted becomes the user-interface thread for good.
        s.uiThread = std::this_thread::get_id();
        if (ui::GetMode() == ui::Mode::Gtk) {
            render::GtkParts gtk = render::StartGtk(&s.input);
            s.loop = gtk.loop;
            s.renderer = gtk.renderer;
            if (!s.loop) OutputDebugStringW(L"ui: no display could be opened; running headless");
        }
        // In headless mode, or when the GTK start gave no loop, the headless loop is used, so loop
        // is always set after this. renderer stays null in that case.
        if (!s.loop) s.loop = render::StartHeadless();
    }
    // Lower layers (the URL-moniker bindings) hand work to this thread by
    // its id; registered outside the lock, since tasks already waiting for
    // the thread are posted at once.
    SetThreadTaskPoster([](ThreadTask task) { PostTask(std::move(task)); });
}

bool Started() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    return s.started;
}

bool IsUiThread() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    return s.started && s.uiThread == std::this_thread::get_id();
}

bool Headless() {
    EnsureStarted();
    // renderer is read without the lock. It is written once, under the lock, inside EnsureStarted,
    // which has already run.
    return S().renderer == nullptr;
}

render::Renderer* Renderer() { return S().renderer; }

// Find runs only on the user-interface thread and reads the map without a lock. It returns null
// for an unknown or destroyed handle.
Window* Find(HWND hwnd) {
    auto& windows = S().windows;
    auto it = windows.find(hwnd);
    return it == windows.end() ? nullptr : it->second.get();
}

std::vector<HWND> AllWindows() {
    std::vector<HWND> out;
    for (auto& [hwnd, w] : S().windows) out.push_back(hwnd);
    return out;
}

// TopLevelOf climbs the parents to the root. It returns null when hwnd or any ancestor is not in
// the table.
HWND TopLevelOf(HWND hwnd) {
    Window* w = Find(hwnd);
    while (w && w->parent) w = Find(w->parent);
    return w ? w->hwnd : nullptr;
}

namespace {

render::Snapshot MakeSnapshot(Window& w) {
    render::Snapshot s;
    s.handle = static_cast<render::Handle>(Value(w.hwnd));
    s.parent = static_cast<render::Handle>(Value(w.parent));
    s.owner = static_cast<render::Handle>(Value(w.owner));
    s.kind = w.kind;
    s.text = ToUtf8(w.text);
    // The renderer takes position plus size: a rect (10,20,110,70) becomes {10,20,100,50}.
    s.rect = {w.rect.left, w.rect.top, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top};
    s.visible = w.visible;
    s.enabled = w.enabled;
    s.minimized = w.minimized;
    s.topmost = w.topmost;
    s.toolWindow = (w.exStyle & WS_EX_TOOLWINDOW) != 0;
    s.minimizeBox = (w.style & WS_MINIMIZEBOX) != 0 && w.kind == Kind::TopLevel;
    s.defaultButton = w.kind == Kind::Button && (w.style & 0xF) == BS_DEFPUSHBUTTON;
    s.border = (w.style & WS_BORDER) != 0 || (w.exStyle & WS_EX_CLIENTEDGE) != 0;
    s.fontFace = ToUtf8(w.fontFace);
    s.pointSize = w.pointSize;
    // Only static controls with a parent get a text colour through QueryTextColor.
    if (w.kind == Kind::Static && w.parent) {
        bool set = false;
        s.textColor = QueryTextColor(w.hwnd, &set);
        s.hasTextColor = set;
    }
    s.lower = w.lower;
    s.upper = w.upper;
    s.pos = w.pos;
    for (auto& c : w.columns) {
        s.columns.push_back(ToUtf8(c.text));
        s.columnWidths.push_back(c.width);
    }
    for (auto& row : w.rows) {
        std::vector<std::string> cells;
        for (auto& cell : row) cells.push_back(ToUtf8(cell));
        s.rows.push_back(std::move(cells));
    }
    if (w.systemMenu) {
        if (auto* menu = objects::FindMenu(w.systemMenu)) {
            for (auto& item : menu->items) {
                if (item.flags & MF_SEPARATOR) continue;
                if (item.id >= 0xF000) continue;  // the system's own entries
                std::wstring text;
                // Ampersands are stripped from item text, so "&Close" shows as "Close".
                for (wchar_t c : item.text)
                    if (c != L'&') text += c;
                s.menu.push_back({static_cast<unsigned>(item.id), ToUtf8(text)});
            }
        }
    }
    // Icon controls show their image. Other windows show their big icon, falling back to the small
    // one.
    HICON icon = w.kind == Kind::Icon ? w.image : (w.iconBig ? w.iconBig : w.iconSmall);
    if (auto* i = objects::FindIcon(icon)) s.iconPng = i->png;
    for (auto& d : w.painted) {
        if (auto* i = objects::FindIcon(d.icon)) s.painted.push_back({d.x, d.y, i->png});
    }
    return s;
}

}  // namespace

void Changed(HWND hwnd) {
    State& s = S();
    // Headless, there is nothing to mirror.
    if (!s.renderer) return;
    if (Window* w = Find(hwnd)) s.renderer->Update(MakeSnapshot(*w));
}

HWND CreateWindowRecord(Kind kind, HWND parent, const std::wstring& className, int id,
                        const std::wstring& text, DWORD style, DWORD exStyle, RECT rect) {
    EnsureStarted();
    State& s = S();
    auto w = std::make_unique<Window>();
    {
        std::lock_guard lock(s.mutex);
        w->hwnd = reinterpret_cast<HWND>(s.nextHandle);
        // The handle is taken and marked live under the lock, because other threads read the live
        // set. The record itself goes into the user-interface map below.
        s.nextHandle += 4;
        if (s.nextHandle > 0x7FFFFFF0) s.nextHandle = 0x10004;
        s.live.insert(Value(w->hwnd));
    }
    w->kind = kind;
    w->parent = parent;
    w->className = className;
    w->id = id;
    w->text = text;
    w->style = style;
    w->exStyle = exStyle;
    w->rect = rect;
    // The initial state comes from the style bits: WS_CHILD|WS_VISIBLE gives a window that is
    // visible and enabled.
    w->enabled = (style & WS_DISABLED) == 0;
    w->visible = (style & WS_VISIBLE) != 0;
    w->topmost = (exStyle & WS_EX_TOPMOST) != 0;
    HWND hwnd = w->hwnd;
    Window* raw = w.get();
    s.windows[hwnd] = std::move(w);
    // A known parent lists the child and passes on its font before the renderer receives the
    // snapshot.
    if (Window* p = Find(parent)) {
        p->children.push_back(hwnd);
        raw->fontFace = p->fontFace;
        raw->pointSize = p->pointSize;
    }
    if (s.renderer) s.renderer->Create(MakeSnapshot(*raw));
    return hwnd;
}

void Destroy(HWND hwnd) {
    State& s = S();
    Window* w = Find(hwnd);
    if (!w) return;
    // WM_DESTROY goes out first, while the children still exist. Its handler may destroy the
    // window itself, hence the second lookup.
    Dispatch(hwnd, WM_DESTROY, 0, 0);
    w = Find(hwnd);
    if (!w) return;
    // The list is copied, because each child's Destroy removes itself from w->children.
    std::vector<HWND> children = w->children;
    for (HWND child : children) Destroy(child);
    {
        std::lock_guard lock(s.mutex);
        s.live.erase(Value(hwnd));
        // Senders waiting on this window get 0 now, also those queued.
        for (auto it = s.sent.begin(); it != s.sent.end();) {
            if ((*it)->hwnd == hwnd) {
                (*it)->done = true;
                (*it)->result = 0;
                it = s.sent.erase(it);
            } else {
                ++it;
            }
        }
        // The window's timers are removed too, so none fires for a dead handle.
        std::erase_if(s.timers, [&](const Timer& t) { return t.hwnd == hwnd; });
    }
    s.sentDone.notify_all();
    w = Find(hwnd);
    // The attached CWnd and any temporary wrapper lose their handle, so neither refers to the dead
    // window.
    if (w->wnd) w->wnd->m_hWnd = nullptr;
    if (w->temporary) w->temporary->m_hWnd = nullptr;
    if (w->systemMenu) objects::DestroyMenu(w->systemMenu);
    if (Window* p = Find(w->parent)) std::erase(p->children, hwnd);
    // The hosted control object is released before the record is erased.
    ReleaseHosted(*w);
    if (s.renderer) s.renderer->Destroy(static_cast<render::Handle>(Value(hwnd)));
    // Erasing frees the record, so any Window pointer to it is invalid from here on.
    s.windows.erase(hwnd);
}

LRESULT Dispatch(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    // An attached object handles the message through its WindowProc. Otherwise the default
    // procedure does.
    if (w->wnd) return w->wnd->WindowProc(message, wParam, lParam);
    return DefProc(hwnd, message, wParam, lParam);
}

// OnUi runs call on the user-interface thread and returns its result. A null target skips the
// window check. A target that is unknown or not live yields 0 without running call.
LRESULT OnUi(HWND target, const std::function<LRESULT()>& call) {
    State& s = S();
    std::shared_ptr<SentItem> item;
    {
        std::unique_lock lock(s.mutex);
        if (!s.started) {
            // No user-interface thread yet: there are no windows either.
            if (target) return 0;
            lock.unlock();
            return call();
        }
        if (s.uiThread == std::this_thread::get_id()) {
            lock.unlock();
            if (target && !Find(target)) return 0;
            // On the user-interface thread the call runs inline, so a send from that thread to
            // itself never waits on its own queue.
            return call();
        }
        if (target && !LiveLocked(target)) return 0;
        item = std::make_shared<SentItem>();
        item->hwnd = target;
        item->call = call;
        s.sent.push_back(item);
    }
    // The loop is woken after the lock is released. The sender then waits until ProcessOneSent or
    // Destroy marks the item done.
    s.loop->Wakeup();
    std::unique_lock lock(s.mutex);
    s.sentDone.wait(lock, [&] { return item->done; });
    return item->result;
}

bool Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    State& s = S();
    {
        std::lock_guard lock(s.mutex);
        // Posting to a handle that is not live fails at once and queues nothing.
        if (!LiveLocked(hwnd)) return false;
        s.posted.push_back({hwnd, message, wParam, lParam, {}});
    }
    s.loop->Wakeup();
    return true;
}

void PostTask(std::function<void()> task) {
    EnsureStarted();
    State& s = S();
    {
        std::lock_guard lock(s.mutex);
        s.posted.push_back({nullptr, 0, 0, 0, std::move(task)});
    }
    s.loop->Wakeup();
}

void PostQuit(int code) {
    State& s = S();
    {
        std::lock_guard lock(s.mutex);
        s.quit = true;
        s.quitCode = code;
    }
    // The loop may not exist yet if the core has not been started.
    if (s.loop) s.loop->Wakeup();
}

bool QuitRequested(int* code) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    if (code) *code = s.quitCode;
    return s.quit;
}

namespace {

bool ProcessOneSent() {
    State& s = S();
    std::shared_ptr<SentItem> item;
    {
        std::lock_guard lock(s.mutex);
        if (s.sent.empty()) return false;
        item = s.sent.front();
        s.sent.pop_front();
    }
    LRESULT result = 0;
    // A window destroyed between queueing and now is not called, and its sender gets 0.
    if (!item->hwnd || Find(item->hwnd)) result = item->call();
    {
        std::lock_guard lock(s.mutex);
        item->result = result;
        item->done = true;
    }
    s.sentDone.notify_all();
    return true;
}

// Each call handles at most one item: a sent call if any, else one posted item, else one due
// timer.
bool ProcessOne() {
    if (ProcessOneSent()) return true;
    State& s = S();
    PostedItem posted;
    bool havePosted = false;
    Timer fired{};
    bool haveTimer = false;
    {
        std::lock_guard lock(s.mutex);
        if (!s.posted.empty()) {
            posted = std::move(s.posted.front());
            s.posted.pop_front();
            havePosted = true;
        } else {
            auto now = Clock::now();
            for (auto& t : s.timers) {
                if (t.due <= now) {
                    fired = t;
                    // The next due time counts from now: a 100 ms timer served 30 ms late next
                    // fires 100 ms after it was served.
                    t.due = now + std::chrono::milliseconds(t.interval);
                    haveTimer = true;
                    break;
                }
            }
        }
    }
    if (havePosted) {
        if (posted.task) {
            // Tasks and dispatches run outside the lock, so they may post, send or create windows.
            posted.task();
        } else {
            Dispatch(posted.hwnd, posted.message, posted.wParam, posted.lParam);
        }
        return true;
    }
    if (haveTimer) {
        if (fired.proc) {
            // A timer procedure gets the tick count as its last argument. A timer without one is
            // dispatched to its window as WM_TIMER.
            fired.proc(fired.hwnd, WM_TIMER, fired.id, GetTickCount());
        } else {
            Dispatch(fired.hwnd, WM_TIMER, fired.id, 0);
        }
        return true;
    }
    return false;
}

// The result is 0 when work is waiting and -1 (wait without limit) when there is neither a timer
// nor a deadline. Otherwise it is the milliseconds until the earlier of the next timer and the
// deadline, plus one, capped at 60000: a timer due in 12.4 ms gives 13.
int MillisecondsToNextEvent(Clock::time_point deadline) {
    State& s = S();
    Clock::time_point next = deadline;
    {
        std::lock_guard lock(s.mutex);
        if (!s.posted.empty() || !s.sent.empty()) return 0;
        for (auto& t : s.timers) next = std::min(next, t.due);
    }
    if (next == Clock::time_point::max()) return -1;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
    if (ms < 0) return 0;
    return static_cast<int>(std::min<long long>(ms + 1, 60000));
}

}  // namespace

void RunLoop(const std::function<bool()>& done, Clock::time_point deadline) {
    EnsureStarted();
    State& s = S();
    // A quit ends every RunLoop, nested ones included, because nothing here clears the flag.
    while (!done() && !QuitRequested(nullptr) && Clock::now() < deadline) {
        if (ProcessOne()) {
            // Wait(0) lets the backend take its own pending events without blocking between items.
            s.loop->Wait(0);
            continue;
        }
        if (done()) break;
        int ms = MillisecondsToNextEvent(deadline);
        // With a deadline the condition may hang on other threads, which do
        // not wake this loop: look again every few milliseconds.
        if (deadline != Clock::time_point::max() && (ms < 0 || ms > 5)) ms = 5;
        s.loop->Wait(ms);
    }
}

// ProcessSent runs only sent calls, never posted items or timers. MsgWaitForSingleObject uses it
// while the user-interface thread is blocked.
void ProcessSent() {
    while (ProcessOneSent()) {
    }
}

// Input from the renderer (UI thread, inside the loop's wait).
namespace {

HWND H(render::Handle h) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(h)); }

}  // namespace

void Input::Clicked(render::Handle button) { automation::Click(H(button)); }

void Input::TextEdited(render::Handle edit, const std::string& utf8) {
    Window* w = Find(H(edit));
    if (!w) return;
    std::wstring text = FromUtf8(utf8);
    if (text == w->text) return;
    w->text = text;
    // Only a real change is posted, so the renderer echoing back the same text produces no
    // EN_CHANGE.
    Post(w->parent, WM_COMMAND, MAKEWPARAM(w->id, EN_CHANGE), static_cast<LPARAM>(Value(w->hwnd)));
}

void Input::Key(render::Handle topLevel, unsigned vk) {
    HWND dialog = H(topLevel);
    // The key is deferred as a task, so the dialog handles it outside the renderer's input
    // callback.
    PostTask([dialog, vk] { DialogKey(dialog, vk); });
}

void Input::Focused(render::Handle control) {
    HWND hwnd = H(control);
    if (Window* top = Find(TopLevelOf(hwnd))) top->focus = hwnd;
}

void Input::CloseRequested(render::Handle topLevel) {
    Window* w = Find(H(topLevel));
    // A disabled top-level window ignores its close box.
    if (w && w->enabled) Post(w->hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void Input::MenuChosen(render::Handle topLevel, unsigned id) {
    Post(H(topLevel), WM_SYSCOMMAND, id, 0);
}

void Input::MinimizedChanged(render::Handle topLevel, bool minimized) {
    Window* w = Find(H(topLevel));
    if (!w || w->minimized == minimized) return;
    w->minimized = minimized;
    // WM_PAINT is posted so the window redraws after its minimized state changes.
    Post(w->hwnd, WM_PAINT, 0, 0);
}

}  // namespace ui::core

// Public functions that belong to the queue.

BOOL IsWindow(HWND hwnd) {
    auto& s = ui::core::S();
    std::lock_guard lock(s.mutex);
    // Any thread may call IsWindow, because it reads the live set rather than the user-interface
    // map.
    return ui::core::LiveLocked(hwnd) ? TRUE : FALSE;
}

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!ui::core::Post(hwnd, message, wParam, lParam)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!hwnd) return 0;
    // A null handle returns 0 without a call. A send from another thread blocks until the
    // user-interface thread has dispatched it.
    return ui::core::OnUi(hwnd, [=] { return ui::core::Dispatch(hwnd, message, wParam, lParam); });
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    auto& s = ui::core::S();
    // Intervals under 10 ms are raised to 10. Below, id 0 becomes 1, and the id actually used is
    // returned.
    if (elapse < 10) elapse = 10;
    {
        std::lock_guard lock(s.mutex);
        if (!ui::core::LiveLocked(hwnd)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (id == 0) id = 1;
        auto due = ui::core::Clock::now() + std::chrono::milliseconds(elapse);
        bool replaced = false;
        // Setting an existing window and id pair again restarts that timer with the new interval
        // and procedure instead of adding a second one.
        for (auto& t : s.timers) {
            if (t.hwnd == hwnd && t.id == id) {
                t = {hwnd, id, elapse, due, proc};
                replaced = true;
            }
        }
        if (!replaced) s.timers.push_back({hwnd, id, elapse, due, proc});
    }
    // The loop is woken so a sleeping loop recomputes its wait for the new due time.
    s.loop->Wakeup();
    return id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    auto& s = ui::core::S();
    std::lock_guard lock(s.mutex);
    auto before = s.timers.size();
    std::erase_if(s.timers, [&](const ui::core::Timer& t) { return t.hwnd == hwnd && t.id == id; });
    // The result is TRUE only if a timer matched.
    return s.timers.size() != before ? TRUE : FALSE;
}

UINT RegisterWindowMessageW(LPCWSTR name) {
    static std::mutex mutex;
    static std::map<std::wstring, UINT> values;
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::wstring key(name);
    // Names match without regard to case: "MyMsg" and "mymsg" get the same value.
    for (auto& c : key) c = static_cast<wchar_t>(std::towlower(c));
    std::lock_guard lock(mutex);
    auto it = values.find(key);
    if (it != values.end()) return it->second;
    // Values are handed out in order from 0xC000 upward. Once 0x4000 names exist, the next value
    // would pass 0xFFFF, so registration fails.
    UINT value = 0xC000 + static_cast<UINT>(values.size());
    if (value > 0xFFFF) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    values.emplace(key, value);
    return value;
}

DWORD MsgWaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    bool ui = ui::core::IsUiThread();
    auto start = ui::core::Clock::now();
    for (;;) {
        // On the user-interface thread the wait is cut into 5 ms slices, with calls sent from
        // other threads run between them. A sender waiting on this thread therefore cannot
        // deadlock it. Other threads wait once for the full time.
        if (ui) ui::core::ProcessSent();
        DWORD result = WaitForSingleObject(handle, ui ? 5 : milliseconds);
        if (result != WAIT_TIMEOUT) return result;
        if (!ui) return result;
        // With INFINITE, slicing continues until the handle is signalled.
        if (milliseconds != INFINITE &&
            ui::core::Clock::now() - start >= std::chrono::milliseconds(milliseconds))
            return WAIT_TIMEOUT;
    }
}

// PostQuitMessage only sets the flag; running loops end at their next check.
void PostQuitMessage(int exitCode) { ui::core::PostQuit(exitCode); }
