/*
 * Builds an informer from the proxy settings, asks it for the service notice and deletes it; only
 * when a notice was given does the view get a shortened copy, the title and the full text.
 */
#include "shell/app/ServiceNotice.h"

#include "base/core/SafeDelete.h"
#include "shell/schedule/MainWindowTimers.h"
#include "shell/app/InformerSource.h"

bool CServiceNotice::Show(const CProxySettings& proxy, IServiceNoticeView& view) {
    IUpdateInformer* informer = CInformerSource::CreateInformer(proxy);
    if (!informer) return false;
    std::wstring title, text;
    const bool given = informer->GetPointMessage(title, text);
    SafeDelete(&informer);
    if (given) view.ShowServiceNotice(CMainWindowTimers::CutNotice(text), title, text);
    return given;
}
