/*
 * Animates a window between the notification area and its own rectangle, then shows or hides it.
 * The animator defaults to DrawAnimatedRects with IDANI_CAPTION and can be replaced, for example
 * to test without drawing.
 */
#include "window/tray/TrayWindowAnimation.h"

#include <utility>

CTrayWindowAnimation::CTrayWindowAnimation()
    : m_animate([](HWND window, const RECT& from, const RECT& to) {
          ::DrawAnimatedRects(window, IDANI_CAPTION, &from, &to);
      }) {}

CTrayWindowAnimation::CTrayWindowAnimation(Animator animator) : m_animate(std::move(animator)) {}

RECT CTrayWindowAnimation::TrayRect() { return TrayRectOf(::FindWindowW(L"Shell_TrayWnd", nullptr)); }

RECT CTrayWindowAnimation::TrayRectOf(HWND taskbar) {
    RECT tray = {};
    if (!taskbar) {
        const int width = ::GetSystemMetrics(SM_CXSCREEN), height = ::GetSystemMetrics(SM_CYSCREEN);
        // With a 1920 by 1080 screen this gives 1880,1060 to 1920,1080.
        tray = {width - 40, height - 20, width, height};
        return tray;
    }
    HWND notify = ::FindWindowExW(taskbar, nullptr, L"TrayNotifyWnd", nullptr);
    if (notify && ::GetWindowRect(notify, &tray)) return tray;
    ::GetWindowRect(taskbar, &tray);
    tray.left = tray.right - 20;
    tray.top = tray.bottom - 20;
    return tray;
}

void CTrayWindowAnimation::Show(HWND window) {
    WINDOWPLACEMENT placement = {sizeof(placement)};
    ::GetWindowPlacement(window, &placement);
    // Uses the normal placement rather than the current rectangle, so a hidden or minimised window
    // still animates toward where it will appear.
    m_animate(window, TrayRect(), placement.rcNormalPosition);
    ::ShowWindow(window, SW_SHOW);
}

void CTrayWindowAnimation::Hide(HWND window) {
    RECT shown;
    ::GetWindowRect(window, &shown);
    m_animate(window, shown, TrayRect());
    ::ShowWindow(window, SW_HIDE);
}
