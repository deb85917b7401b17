/*
 * Hosts a web browser control in a child window through the system's control-host library and
 * navigates it to pages whose addresses the static helpers build. Create must succeed before
 * Navigate, Open or Refresh do anything; each of them returns false while no browser interface is
 * held. The library is loaded and initialised once per process and kept loaded.
 */
#include "shell/app/BrowserPane.h"

#include "base/core/ScopedHandle.h"

namespace {

typedef BOOL(WINAPI* AxWinInitFunction)();
typedef HRESULT(WINAPI* AxGetControlFunction)(HWND, IUnknown**);

// The control host of the system, loaded from the system folder once.
HMODULE HostLibrary() {
    // The lambda runs once per process; a failure is cached as null, so later calls to Create fail
    // without retrying.
    static HMODULE library = [] {
        wchar_t folder[MAX_PATH] = {};
        const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) return static_cast<HMODULE>(nullptr);
        // The full system-folder path keeps the library from being looked up in other folders.
        HMODULE module = ::LoadLibraryExW((std::wstring(folder) + L"\\atl.dll").c_str(), nullptr, 0);
        AxWinInitFunction init =
            module ? reinterpret_cast<AxWinInitFunction>(::GetProcAddress(module, "AtlAxWinInit")) : nullptr;
        // The module is returned only after AtlAxWinInit succeeds, since that call makes the
        // "AtlAxWin" window class available to CreateWindowExW.
        return init && init() ? module : nullptr;
    }();
    return library;
}

}  // namespace

bool CBrowserPane::Create(HWND parent, const RECT& rect) {
    HMODULE host = HostLibrary();
    if (!host) return false;
    // The control host creates the control named by the window text, so the text here chooses the
    // browser control.
    m_window = ::CreateWindowExW(0, L"AtlAxWin", L"Shell.Explorer.2", WS_CHILD | WS_VISIBLE, rect.left, rect.top,
                                 rect.right - rect.left, rect.bottom - rect.top, parent,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(kControlId)),
                                 reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(parent, GWLP_HINSTANCE)), nullptr);
    if (!m_window) return false;
    AxGetControlFunction getControl = reinterpret_cast<AxGetControlFunction>(::GetProcAddress(host, "AtlAxGetControl"));
    CComPtr<IUnknown> control;
    // m_window stays set when a later step fails, while m_browser stays empty, so the other
    // methods still refuse to navigate.
    if (!getControl || FAILED(getControl(m_window, control.Receive())) || !control) return false;
    return SUCCEEDED(control->QueryInterface(IID_IWebBrowser2, m_browser.ReceiveVoid()));
}

bool CBrowserPane::Navigate(const std::wstring& address) {
    return m_browser && SUCCEEDED(NavigateControl(address));
}

// The message box appears only when a browser exists but navigation fails; with no browser the
// call just returns false.
bool CBrowserPane::Open(const std::wstring& address, HWND owner) {
    if (!m_browser) return false;
    if (Navigate(address)) return true;
    ::MessageBoxW(owner, L"can't browse!!", L"", MB_OK);
    return false;
}

HRESULT CBrowserPane::NavigateControl(const std::wstring& address) {
    BSTR url = ::SysAllocString(address.c_str());
    // One VT_EMPTY variant stands for every optional Navigate argument: flags, target frame, post
    // data and headers.
    VARIANT empty;
    ::VariantInit(&empty);
    const HRESULT result = m_browser->Navigate(url, &empty, &empty, &empty, &empty);
    ::SysFreeString(url);
    return result;
}

bool CBrowserPane::Refresh() { return m_browser && SUCCEEDED(m_browser->Refresh()); }

std::wstring CBrowserPane::NoticePageAddress(const std::wstring& host, const std::wstring& installType, bool showAll) {
    std::wstring address = L"http://" + host + L"/bcast/bcast_index.asp?gong_fg=" + installType;
    if (showAll) address += L"&show_all=yes";
    return address;
}

std::wstring CBrowserPane::AdvertisementAddress(const std::wstring& host) {
    return L"http://" + host + L"/MwUpdate/Tarvex/image/ad.html";
}
