/*
 * Runs a step function from a 30 ms thread timer, whichever message loop of the thread is pumping,
 * modal loops included. Each tick finds the thread's first enabled, visible dialog and hands it to
 * the step. Click and Key only post their messages, so the step returns before the dialog acts on
 * them.
 */
#include "DialogDriver.h"

CDialogDriver* CDialogDriver::s_current = nullptr;

CDialogDriver::CDialogDriver(std::function<void(CDialogBase&)> step) : m_step(std::move(step)) {
    s_current = this;
    // A null window with id 0 makes SetTimer choose the id and call Tick from this thread's
    // message loops; s_current holds the last driver made, and destroying any driver clears it.
    m_timer = ::SetTimer(nullptr, 0, 30, &CDialogDriver::Tick);
}

CDialogDriver::~CDialogDriver() {
    ::KillTimer(nullptr, m_timer);
    s_current = nullptr;
}

void CDialogDriver::Click(CDialogBase& dialog, int id) {
    ::PostMessageW(dialog.GetHwnd(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                   reinterpret_cast<LPARAM>(dialog.GetItem(id)));
}

void CDialogDriver::Key(CDialogBase& dialog, WPARAM key) {
    HWND target = ::GetWindow(dialog.GetHwnd(), GW_CHILD);
    ::PostMessageW(target ? target : dialog.GetHwnd(), WM_KEYDOWN, key, 0);
}

CDialogBase* CDialogDriver::TopDialog() {
    CDialogBase* found = nullptr;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM param) -> BOOL {
            CDialogBase* dialog = CDialogBase::FromHandle(window);
            if (dialog && ::IsWindowVisible(window) && ::IsWindowEnabled(window)) {
                *reinterpret_cast<CDialogBase**>(param) = dialog;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

void CALLBACK CDialogDriver::Tick(HWND, UINT, UINT_PTR, DWORD) {
    CDialogDriver* self = s_current;
    // m_inStep stops a tick that arrives while a step pumps messages from starting the step again.
    if (!self || self->m_inStep) return;
    CDialogBase* dialog = TopDialog();
    if (!dialog) return;
    self->m_inStep = true;
    self->m_step(*dialog);
    self->m_inStep = false;
}
