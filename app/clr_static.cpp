/*
 * The reflected colour message paints the text transparently in m_crText over the face-colour
 * brush that the constructor creates and the destructor deletes.
 */
#include "clr_static.h"

BEGIN_MESSAGE_MAP(CClrStatic, CStatic)
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

CClrStatic::CClrStatic() { m_brush.CreateSysColorBrush(COLOR_BTNFACE); }

CClrStatic::~CClrStatic() { m_brush.DeleteObject(); }

HBRUSH CClrStatic::CtlColor(CDC* dc, UINT) {
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(m_crText);
    return m_brush;
}
