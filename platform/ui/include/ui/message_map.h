// Message maps: a class lists the messages it handles in a table, searched
// from the most derived class to its bases. A class declares its map with
// DECLARE_MESSAGE_MAP() and defines it in its source:
//
//   BEGIN_MESSAGE_MAP(CMyDlg, CDialog)
//       ON_WM_PAINT()
//       ON_REGISTERED_MESSAGE(g_myMessage, &CMyDlg::OnMyMessage)
//       ON_BN_CLICKED(1003, &CMyDlg::OnBnClickedStart)
//   END_MESSAGE_MAP()
//
// Handlers keep the platform's signatures: OnPaint(), OnClose(),
// OnSysCommand(UINT, LPARAM), OnTimer(UINT_PTR), HCURSOR OnQueryDragIcon(),
// LRESULT OnX(WPARAM, LPARAM) for ON_MESSAGE/ON_REGISTERED_MESSAGE, void OnX()
// for commands, HBRUSH CtlColor(CDC*, UINT) for ON_WM_CTLCOLOR_REFLECT.
#pragma once

#include <ui/types.h>

class CCmdTarget;

namespace ui {

enum class EntryKind { None, Message, Registered, Command, ReflectedCtlColor };

struct MessageMapEntry {
    EntryKind kind = EntryKind::None;
    UINT message = 0;                  // Message: the message number
    UINT code = 0;                     // Command: the notification code
    UINT id = 0;                       // Command: the control or command id
    const UINT* registered = nullptr;  // Registered: read when a message arrives
    LRESULT (*handler)(CCmdTarget* target, WPARAM wParam, LPARAM lParam) = nullptr;
};

struct MessageMap {
    const MessageMap* (*base)();     // null for the root
    const MessageMapEntry* entries;  // ends with a None entry
};

}  // namespace ui

#define DECLARE_MESSAGE_MAP()                           \
protected:                                              \
    static const ::ui::MessageMap* GetThisMessageMap(); \
    const ::ui::MessageMap* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                              \
    const ::ui::MessageMap* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const ::ui::MessageMap* theClass::GetThisMessageMap() {                                 \
        using ThisClass = theClass;                                                         \
        using TheBaseClass = baseClass;                                                     \
        static const ::ui::MessageMapEntry entries[] = {
#define END_MESSAGE_MAP()                                                         \
    ::ui::MessageMapEntry {}                                                      \
    }                                                                             \
    ;                                                                             \
    static const ::ui::MessageMap map{&TheBaseClass::GetThisMessageMap, entries}; \
    return &map;                                                                  \
    }

#define UI_MAP_HANDLER_(body)                                             \
    [](CCmdTarget* ui_target_, WPARAM wParam, LPARAM lParam) -> LRESULT { \
        auto* self = static_cast<ThisClass*>(ui_target_);                 \
        (void)self;                                                       \
        (void)wParam;                                                     \
        (void)lParam;                                                     \
        body                                                              \
    }

#define UI_ON_MSG_(msg, body) \
    ::ui::MessageMapEntry{::ui::EntryKind::Message, msg, 0, 0, nullptr, UI_MAP_HANDLER_(body)},

#define ON_WM_PAINT() UI_ON_MSG_(WM_PAINT, self->OnPaint(); return 0;)
#define ON_WM_CLOSE() UI_ON_MSG_(WM_CLOSE, self->OnClose(); return 0;)
#define ON_WM_DESTROY() UI_ON_MSG_(WM_DESTROY, self->OnDestroy(); return 0;)
#define ON_WM_TIMER() UI_ON_MSG_(WM_TIMER, self->OnTimer(static_cast<UINT_PTR>(wParam)); return 0;)
#define ON_WM_SYSCOMMAND() \
    UI_ON_MSG_(WM_SYSCOMMAND, self->OnSysCommand(static_cast<UINT>(wParam), lParam); return 0;)
#define ON_WM_QUERYDRAGICON() \
    UI_ON_MSG_(WM_QUERYDRAGICON, return reinterpret_cast<LRESULT>(self->OnQueryDragIcon());)
#define ON_MESSAGE(msg, memberFxn) UI_ON_MSG_(msg, return (self->*(memberFxn))(wParam, lParam);)
#define ON_REGISTERED_MESSAGE(variable, memberFxn)                        \
    ::ui::MessageMapEntry {                                               \
        ::ui::EntryKind::Registered, 0, 0, 0, &(variable),                \
            UI_MAP_HANDLER_(return (self->*(memberFxn))(wParam, lParam);) \
    }                                                                     \
    ,
#define ON_CONTROL(notifyCode, id, memberFxn)                                                  \
    ::ui::MessageMapEntry {                                                                    \
        ::ui::EntryKind::Command, WM_COMMAND, static_cast<UINT>(notifyCode),                   \
            static_cast<UINT>(id), nullptr, UI_MAP_HANDLER_((self->*(memberFxn))(); return 0;) \
    }                                                                                          \
    ,
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
#define ON_COMMAND(id, memberFxn) ON_CONTROL(0, id, memberFxn)
// The parent's WM_CTLCOLOR for this control, handled by the control itself.
// A non-null brush ends the search; null falls back to the parent's default.
#define ON_WM_CTLCOLOR_REFLECT()                                                              \
    ::ui::MessageMapEntry {                                                                   \
        ::ui::EntryKind::ReflectedCtlColor, 0, 0, 0, nullptr,                                 \
            UI_MAP_HANDLER_(return reinterpret_cast<LRESULT>(self->CtlColor(                  \
                CDC::FromHandle(reinterpret_cast<HDC>(wParam)), static_cast<UINT>(lParam)));) \
    }                                                                                         \
    ,
