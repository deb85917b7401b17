#pragma once
// Base of the program's own controls: the object attaches to an existing
// child window and subclasses it with its own window procedure. The dialog
// reflects owner-draw, colour and notification messages to the control as
// kReflectedMessageBase + message (window/ReflectedMessage.h).
// Lives on the user-interface thread that owns the window. The object must
// outlive the window or be detached first; the destructor detaches.
#include <windows.h>

#include "window/ReflectedMessage.h"

class CControlWindow {
public:
    CControlWindow() = default;
    virtual ~CControlWindow();
    CControlWindow(const CControlWindow&) = delete;
    CControlWindow& operator=(const CControlWindow&) = delete;

    // False when the window is null or already has a control object.
    bool SubclassWindow(HWND window);
    // By control id in a dialog.
    bool SubclassDlgItem(UINT id, HWND parent) { return SubclassWindow(::GetDlgItem(parent, id)); }
    void UnsubclassWindow();
    HWND GetHwnd() const { return m_hwnd; }

    // The control object attached to a window, or null.
    static CControlWindow* FromHandle(HWND window);

protected:
    // Called once the window is attached.
    virtual void OnSubclassed() {}
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The window's former procedure.
    LRESULT DefaultProc(UINT message, WPARAM wParam, LPARAM lParam);

private:
    static LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR id, DWORD_PTR data);
    HWND m_hwnd = nullptr;
};
