// The layer runs in one of two modes, chosen once before the first window:
// GTK draws real windows on the display; headless keeps the same windows and
// messages without a display (tests, automation).
#pragma once

#include <string>

namespace ui {

enum class Mode { Gtk, Headless };

// Call before the first window; later calls are ignored (returns false).
bool SetMode(Mode mode);
// The environment variable NETDIAG_UI ("headless" or "gtk") decides when
// SetMode was not called; without it GTK is used when a display can be
// opened, else headless (with a note on the debugger output).
Mode GetMode();

// The name under which the desktop knows the program's windows (the
// instance part of their class; the class part is the same name with a
// capital first letter), so that its launcher entry and task bar button
// match whatever the executable is called. Call before the first window;
// without it the executable's file name is used.
void SetProgramClass(const char* name);

// The thread that runs the windows: the first thread that makes a window or
// runs a loop.
bool IsUiThread();

std::string ProgramClass();

}  // namespace ui
