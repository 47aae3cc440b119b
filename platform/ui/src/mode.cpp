// Choosing GTK or headless, once.
#include <ui/mode.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core.h"

namespace ui {
namespace {

// One mutex guards chosen, mode and programClass together, so every function here may be called
// from any thread.
std::mutex mutex;
bool chosen = false;
Mode mode = Mode::Gtk;
std::string programClass;

}  // namespace

// The first choice is fixed for good: a later call succeeds only when it asks for the mode already
// in force, so SetMode(Mode::Headless) after GetMode has settled on Gtk returns false.
bool SetMode(Mode m) {
    std::lock_guard lock(mutex);
    if (chosen) return m == mode;
    chosen = true;
    mode = m;
    return true;
}

Mode GetMode() {
    std::lock_guard lock(mutex);
    // Reading the mode also fixes it, taking NETDIAG_UI=headless as headless and anything else, or
    // no variable, as GTK.
    if (!chosen) {
        chosen = true;
        const char* env = std::getenv("NETDIAG_UI");
        mode = env && std::strcmp(env, "headless") == 0 ? Mode::Headless : Mode::Gtk;
    }
    return mode;
}

void SetProgramClass(const char* name) {
    std::lock_guard lock(mutex);
    programClass = name ? name : "";
}

std::string ProgramClass() {
    std::lock_guard lock(mutex);
    return programClass;
}

bool IsUiThread() { return core::IsUiThread(); }

}  // namespace ui
