#pragma once
// Shows a window from the notification area and hides it back there with the
// system's caption animation: a rectangle that moves between the tray and the
// window before the window appears or before it goes. User-interface thread.
#include <windows.h>

#include <functional>

class CTrayWindowAnimation {
public:
    // One animated move of the caption rectangle (DrawAnimatedRects with
    // IDANI_CAPTION unless another one is given).
    using Animator = std::function<void(HWND window, const RECT& from, const RECT& to)>;

    CTrayWindowAnimation();
    explicit CTrayWindowAnimation(Animator animator);

    // The notification area inside the taskbar (class "TrayNotifyWnd" in
    // "Shell_TrayWnd"); without a taskbar the 40 by 20 pixels at the screen's
    // bottom-right corner; without a notification area the 20 by 20 pixels at
    // the taskbar's bottom-right corner.
    static RECT TrayRect();
    // The same for the given taskbar window (none: nullptr).
    static RECT TrayRectOf(HWND taskbar);

    // From the tray to the window's normal placement, then shown.
    void Show(HWND window);
    // From the window's rectangle to the tray, then hidden.
    void Hide(HWND window);

private:
    Animator m_animate;
};
