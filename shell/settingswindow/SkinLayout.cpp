/*
 * Moves a control up, without resizing it, until its bottom sits the margin above the skin's
 * bottom edge.
 */
#include "shell/settingswindow/SkinLayout.h"

void KeepInsideSkin(HWND dialog, HWND control, SIZE skin, int margin) {
    if (!control || skin.cy <= 0) return;
    RECT r;
    ::GetWindowRect(control, &r);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    // For example, with skin height 300 and margin 10, a control spanning 260–300 moves to
    // 250–290.
    if (r.bottom <= skin.cy - margin) return;
    ::SetWindowPos(control, nullptr, r.left, skin.cy - margin - (r.bottom - r.top), 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
