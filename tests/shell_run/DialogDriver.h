#pragma once
// Drives the modal windows of an update run as a user would: a thread timer
// of the user-interface thread hands the top window of the run (the enabled
// one) to a step function, inside whichever modal loop runs. Steps post their
// clicks and keys, so they never wait inside a window themselves.
#include <windows.h>

#include <functional>

#include "window/dialog/DialogBase.h"

class CDialogDriver {
public:
    explicit CDialogDriver(std::function<void(CDialogBase&)> step);
    ~CDialogDriver();
    CDialogDriver(const CDialogDriver&) = delete;
    CDialogDriver& operator=(const CDialogDriver&) = delete;

    static void Click(CDialogBase& dialog, int id);
    static void Key(CDialogBase& dialog, WPARAM key);
    // The enabled, visible window of this thread shown through the dialog base.
    static CDialogBase* TopDialog();

private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
    static CDialogDriver* s_current;
    std::function<void(CDialogBase&)> m_step;
    UINT_PTR m_timer = 0;
    bool m_inStep = false;
};
