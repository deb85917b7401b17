/*
 * Delivers notification records through one hidden window per process, so they reach
 * CDeferredWatchHandler::Dispatch from the message loop of the window's thread. A poster count
 * under a shared lock creates the window with the first poster and closes it with the last. The
 * class is registered once and stays registered.
 */
#include "shell/folderwatch/NotifyWindowPoster.h"

#include "base/core/CritSec.h"
#include "base/core/ScopedLock.h"
#include "shell/folderwatch/DeferredWatchHandler.h"

namespace {

const wchar_t kClassName[] = L"Delayed_Message_Sender";

bcl::CCritSec& SharedLock() {
    static bcl::CCritSec lock;
    return lock;
}
LONG g_posters = 0;
HWND g_window = nullptr;
bool g_registered = false;

// Finds the module that contains this code by its address, so the class and the window belong to
// that module even when it is a DLL. The module's reference count is left unchanged.
HINSTANCE ThisModule() {
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&ThisModule), &module);
    return module;
}

}  // namespace

CNotifyWindowPoster::CNotifyWindowPoster() {
    bcl::CScopedLock hold(SharedLock());
    if (g_posters++ > 0) return;
    if (!g_registered) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = &CNotifyWindowPoster::WindowProc;
        wc.hInstance = ThisModule();
        wc.hbrBackground = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
        wc.lpszClassName = kClassName;
        // A class that already exists also counts as registered, so a second registration is not
        // treated as a failure.
        g_registered = ::RegisterClassW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }
    // Creates the window on the calling thread, which must then pump messages for records to be
    // delivered. If the window is null, every Post fails.
    g_window = ::CreateWindowExW(0, kClassName, L"DelayedWnd", 0, 0, 0, 0, 0, nullptr, nullptr, ThisModule(), nullptr);
}

CNotifyWindowPoster::~CNotifyWindowPoster() {
    bcl::CScopedLock hold(SharedLock());
    if (--g_posters > 0 || !g_window) return;
    // Only the window's own thread may destroy it; others ask it to close.
    if (::GetWindowThreadProcessId(g_window, nullptr) == ::GetCurrentThreadId()) {
        ::DestroyWindow(g_window);
    } else {
        ::PostMessageW(g_window, WM_CLOSE, 0, 0);
    }
    g_window = nullptr;
}

bool CNotifyWindowPoster::Post(WATCH_NOTIFICATION* notification) {
    HWND window = nullptr;
    {
        bcl::CScopedLock hold(SharedLock());
        window = g_window;
    }
    // PostMessage does not wait for delivery. The worker goes on at once, and the receiving side
    // frees the record.
    return window && ::PostMessageW(window, kWatchNotifyMessage, 0, reinterpret_cast<LPARAM>(notification));
}

LRESULT CALLBACK CNotifyWindowPoster::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kWatchNotifyMessage) {
        // A message with a zero lParam is consumed without any dispatch.
        if (lParam) CDeferredWatchHandler::Dispatch(reinterpret_cast<WATCH_NOTIFICATION*>(lParam));
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}
