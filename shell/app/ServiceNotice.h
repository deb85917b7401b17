#pragma once
// Timer 2's notice at minute 25: the data service's notice, asked through an
// informer made by the proxy settings and handed to the window to show.
// User-interface thread; the informer is made and let go within one call.
#include <string>

#include "shell/settings/ProxySettings.h"

class IServiceNoticeView {
public:
    virtual ~IServiceNoticeView() = default;
    // shown: the text as notifier B shows it (cut to 85 characters and "...");
    // whole: the whole text, for the status line.
    virtual void ShowServiceNotice(const std::wstring& shown, const std::wstring& title, const std::wstring& whole) = 0;
};

class CServiceNotice {
public:
    // True when the service gave a notice not shown before; the view has shown it then.
    static bool Show(const CProxySettings& proxy, IServiceNoticeView& view);
};
