#pragma once
// One browser pane of the main window: the system web browser control in a
// child window of the system's control host class ("AtlAxWin", from atl.dll),
// driven through IWebBrowser2. User-interface thread only. Without the
// control (or its host) the pane stays empty.
#include <windows.h>
#include <exdisp.h>

#include <string>

#include "base/core/ComPtr.h"

class CBrowserPane {
public:
    static const int kControlId = 59648;

    CBrowserPane() = default;
    virtual ~CBrowserPane() = default;
    CBrowserPane(const CBrowserPane&) = delete;
    CBrowserPane& operator=(const CBrowserPane&) = delete;

    // Creates the pane in the parent's client rectangle; false when no
    // browser control could be made (the pane then stays empty).
    bool Create(HWND parent, const RECT& rect);
    // Navigates; false when the control refused (or there is none).
    bool Navigate(const std::wstring& address);
    // Navigates; when the control refuses, a plain message box over the owner
    // says "can't browse!!" (modal: returns when it was closed). False when
    // refused or when there is no control (then without a box).
    bool Open(const std::wstring& address, HWND owner);
    bool Refresh();
    HWND GetHwnd() const { return m_window; }
    bool HasBrowser() const { return static_cast<bool>(m_browser); }

    // The notice board of the install type ("?gong_fg=<type>", "&show_all=yes" for the whole list).
    static std::wstring NoticePageAddress(const std::wstring& host, const std::wstring& installType, bool showAll);
    // The advertisement page on the hosted-service host.
    static std::wstring AdvertisementAddress(const std::wstring& host);

protected:
    // The control's own navigation.
    virtual HRESULT NavigateControl(const std::wstring& address);

private:
    HWND m_window = nullptr;
    CComPtr<IWebBrowser2> m_browser;
};
