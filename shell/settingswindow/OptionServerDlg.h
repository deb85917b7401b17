#pragma once
// Settings page "연결관리": automatic or manual connection, the client/server
// database values or the web server, the install folder and the proxy.
#include "shell/settingswindow/OptionPage.h"
#include "shell/settings/OptionValues.h"
#include "window/controls/ImageButton.h"

class CIniFile;
class IOptionPrompts;

class COptionServerDlg : public COptionPage {
public:
    // The grey of the edits that do not apply.
    static constexpr COLORREF kGrey = 0xC0C0C0;

    COptionServerDlg(HWND parent, IOptionPrompts& prompts, CIniFile& ini);
    ~COptionServerDlg() override;
    void ShowValues(const COptionValues& values);
    void ReadControls(COptionValues& values) const;
    // True when the edit is painted white now.
    bool IsEditWhite(int id) const;

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(WORD id, WORD code, HWND control) override;
    HBRUSH ControlBrush(HWND control, HDC dc) override;

private:
    void OnAutoConnect();
    void OnManualConnect();
    void OnClientServer();
    void OnWebServer();
    void OnUseProxy();
    void OnBrowse();
    void OnProxySettings();
    void EnableModeEdits(bool clientServer);
    void SetModeFromRegistry();

    IOptionPrompts& m_prompts;
    CIniFile& m_ini;
    CImageButton m_proxyButton;
    HBRUSH m_greyBrush;
};
