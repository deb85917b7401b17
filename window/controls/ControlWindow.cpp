/*
 * Attaches a control object to a window through a comctl32 subclass whose reference data is the
 * object. It also records the object in a window property so FromHandle can find it. Every message
 * goes to the virtual WindowProc, and WM_NCDESTROY detaches the object after the message is
 * handled.
 */
#include "window/controls/ControlWindow.h"

#include <commctrl.h>

namespace {
constexpr UINT_PTR kSubclassId = 0x56454C4D;  // one subclass of ours per window
const wchar_t kObjectProperty[] = L"VelmoraControlObject";
}

CControlWindow::~CControlWindow() { UnsubclassWindow(); }

bool CControlWindow::SubclassWindow(HWND window) {
    // This allows one object per window and one window per object.
    if (!window || m_hwnd || FromHandle(window)) return false;
    if (!::SetWindowSubclass(window, SubclassProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this))) return false;
    ::SetPropW(window, kObjectProperty, this);
    m_hwnd = window;
    OnSubclassed();
    return true;
}

void CControlWindow::UnsubclassWindow() {
    if (!m_hwnd) return;
    ::RemoveWindowSubclass(m_hwnd, SubclassProc, kSubclassId);
    ::RemovePropW(m_hwnd, kObjectProperty);
    m_hwnd = nullptr;
}

CControlWindow* CControlWindow::FromHandle(HWND window) {
    return window ? static_cast<CControlWindow*>(::GetPropW(window, kObjectProperty)) : nullptr;
}

LRESULT CControlWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return DefaultProc(message, wParam, lParam);
}

LRESULT CControlWindow::DefaultProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::DefSubclassProc(m_hwnd, message, wParam, lParam);
}

LRESULT CALLBACK CControlWindow::SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                              UINT_PTR, DWORD_PTR data) {
    auto* self = reinterpret_cast<CControlWindow*>(data);
    // WM_NCDESTROY is the window's last message. The object sees it first, then lets go so that no
    // later call reaches it.
    if (message == WM_NCDESTROY) {
        const LRESULT result = self->WindowProc(message, wParam, lParam);
        self->UnsubclassWindow();
        return result;
    }
    return self->WindowProc(message, wParam, lParam);
}
