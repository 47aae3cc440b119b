// The default ActiveX factory (activex_com.cpp): the COM layer's classes.
#pragma once

#include <ui/types.h>

namespace ui {

void* CreateHostedControl(const wchar_t* classId, HWND host, HWND content);
void ReleaseHostedControl(void* unknown);

}  // namespace ui
