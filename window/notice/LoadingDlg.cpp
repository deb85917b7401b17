#include "window/notice/LoadingDlg.h"

#include "window/res/resource.h"

CLoadingDlg::CLoadingDlg(bool showWarnings, HWND parent, LoadRoutine load)
    : CSkinnedDialog(IDD_LOADING, parent), m_showWarnings(showWarnings), m_load(std::move(load)) {
    SetDragHeight(kDragAnywhere);
}

CLoadingDlg::~CLoadingDlg() {
    if (!IsNone()) ::WaitForSingleObject(GetHandle(), INFINITE);  // the routine has already returned or is ending
}

BOOL CLoadingDlg::OnInitDialog() {
    StyleLabel(m_label, IDC_TEXT);
    LoadSkin(IDG_LOADING_SKIN);
    if (SubclassItem(m_animation, IDC_ANIMATION) && m_animation.Load(IDG_LOADING_ANI, L"GIF", GetResourceModule())) {
        m_animation.Draw(1);
    }
    Start();
    return TRUE;
}

DWORD CLoadingDlg::Run() {
    try {
        if (m_load) m_load(m_showWarnings);
    } catch (...) {
        // the routine reports its own failures; the splash ends all the same
    }
    ::PostMessageW(GetHwnd(), WM_CLOSE, 0, 0);
    return 0;
}
