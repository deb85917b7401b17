#pragma once
// The proxy dialog: automatic (the system's settings) or manual proxy, with
// address, port, user and password, read from and written to Velmora.ini.
// Modal on the user-interface thread.
#include "window/controls/ImageButton.h"
#include "window/controls/StyledLabel.h"
#include "window/notice/SkinnedDialog.h"

class CIniFile;

class CProxyServerDlg : public CSkinnedDialog {
public:
    // A press this far from the top drags the dialog.
    static constexpr int kDragStrip = 51;

    CProxyServerDlg(CIniFile& ini, HWND parent);
    ~CProxyServerDlg() override;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(WORD id, WORD code, HWND control) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    CIniFile& m_ini;
    CImageButton m_ok, m_cancel;
    CStyledLabel m_text;
};
