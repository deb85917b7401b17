#pragma once
// One browser pane of the main window: the system web browser control in a
// child window of the system's control host class ("AtlAxWin", from atl.dll),
// driven through IWebBrowser2. User-interface thread only. Without the
// control (or its host) the pane stays empty.
#include <windows.h>
#include <exdisp.h>

#include <string>

#include "base/ComPtr.h"

class CBrowserPane {
public:
    static const int kControlId = 59648;

    // Creates the pane in the parent's client rectangle; false when no
    // browser control could be made (the pane then stays empty).
    bool Create(HWND parent, const RECT& rect);
    // Navigates; false when the control refused (or there is none).
    bool Navigate(const std::wstring& address);
    bool Refresh();
    HWND GetHwnd() const { return m_window; }
    bool HasBrowser() const { return static_cast<bool>(m_browser); }

    // The notice board of the install type ("?gong_fg=<type>", "&show_all=yes" for the whole list).
    static std::wstring NoticePageAddress(const std::wstring& host, const std::wstring& installType, bool showAll);
    // The advertisement page on the hosted-service host.
    static std::wstring AdvertisementAddress(const std::wstring& host);

private:
    HWND m_window = nullptr;
    CComPtr<IWebBrowser2> m_browser;
};
