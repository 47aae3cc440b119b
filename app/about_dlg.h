// The about box, opened from the system menu.
#pragma once

#include <ui/dialog.h>

constexpr UINT IDD_ABOUTBOX = 100;

class CAboutDlg : public CDialog {
public:
    CAboutDlg() : CDialog(IDD_ABOUTBOX) {}
};
