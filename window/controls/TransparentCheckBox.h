#pragma once
// A check box whose background is whatever lies under it on the screen, so
// that it sits on a window's skin image. Its parent reflects the control-colour
// request to it. User-interface thread only.
#include "window/controls/ControlWindow.h"

class CTransparentCheckBox : public CControlWindow {
protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};
