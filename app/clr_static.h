// A static text whose colour the dialog can change (the tip line).
#pragma once

#include <ui/controls.h>
#include <ui/gdi.h>

class CClrStatic : public CStatic {
public:
    CClrStatic();
    ~CClrStatic() override;

    COLORREF m_crText = 0;  // black
    CBrush m_brush;         // the dialog's face colour

    HBRUSH CtlColor(CDC* dc, UINT ctlColor);

protected:
    DECLARE_MESSAGE_MAP()
};
