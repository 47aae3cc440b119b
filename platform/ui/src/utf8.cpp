// UTF-8 for the renderer's texts.
#include <kernel/utf8.h>

#include <string>

#include "core.h"

namespace ui::core {

std::string ToUtf8(const std::wstring& text) { return utf8::FromWide(text); }

std::wstring FromUtf8(const std::string& text) { return utf8::ToWide(text); }

}  // namespace ui::core
