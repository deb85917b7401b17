/*
 * Check box that paints no background of its own, taking on the pixels already under it when its
 * parent reflects a colour request.
 */
#include "window/controls/TransparentCheckBox.h"

#include "window/controls/ScopedGdi.h"

LRESULT CTransparentCheckBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case kReflectedMessageBase + WM_CTLCOLORSTATIC:
    case kReflectedMessageBase + WM_CTLCOLORBTN: {
        HDC target = reinterpret_cast<HDC>(wParam);
        RECT client;
        ::GetClientRect(GetHwnd(), &client);
        {
            // Copies the window's current pixels into the target DC; the null brush then keeps the
            // system from filling over them.
            CWindowDC screen(GetHwnd());
            ::BitBlt(target, 0, 0, client.right, client.bottom, screen.Get(), 0, 0, SRCCOPY);
        }
        ::SetBkMode(target, TRANSPARENT);
        return reinterpret_cast<LRESULT>(::GetStockObject(NULL_BRUSH));
    }
    }
    return CControlWindow::WindowProc(message, wParam, lParam);
}
