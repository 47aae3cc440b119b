// Dialog templates: text that parses gives a dialog whose controls all come
// out in pixels; text that does not parse is refused with a reason.
#include <ui/dialog_template.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ui::DialogTemplate dlg;
    std::string error;
    if (!ui::ParseDialogTemplate(text, &dlg, &error)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    FUZZ_CHECK(dlg.id > 0 && dlg.cx > 0 && dlg.cy > 0 && dlg.pointSize > 0);
    const ui::BaseUnits units = ui::DialogBaseUnits(dlg);
    FUZZ_CHECK(units.cx > 0 && units.cy > 0);
    ui::DialogUnitsToPixels(units, 0, 0, dlg.cx, dlg.cy);
    for (const auto& c : dlg.controls) ui::DialogUnitsToPixels(units, c.x, c.y, c.cx, c.cy);
    return 0;
}
