#pragma once
#include <windows.h>

// Clean-up of notification-area icons left behind by a process that was ended
// without removing them (the updater, when the self-patcher ends it).

// The toolbar that holds the notification-area buttons: "Shell_TrayWnd" >
// "TrayNotifyWnd" > ("SysPager" >) "ToolbarWindow32"; null when one is missing.
HWND FindTrayToolbarWindow();
// The same search below a given top-level tray window.
HWND FindTrayToolbarWindowIn(HWND trayWindow);

// Removes the icons of the tray toolbar whose owner window no longer exists.
// False when there is no toolbar or its process cannot be read.
bool RemoveStaleTrayIcons();
// The same for one toolbar; removed (optional) counts the stale icons it asked the shell to delete.
bool RemoveStaleTrayIconsOf(HWND toolbar, int* removed);

// The notification item that a tray button's data points to, in the shell's
// own layout (a process of this program's bitness).
struct TRAY_ITEM_DATA {
    HWND owner;
    UINT iconId;
    UINT callbackMessage;
    DWORD unused[2];
    HICON icon;
};
