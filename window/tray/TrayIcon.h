#pragma once
// One icon in the notification area with its tip and the system balloon.
// Made and called on the user-interface thread; a tray animation
// (CTrayIconAnimation) also shows frames from its own thread, so the record
// is guarded. The owner window receives CallbackMessage() with the icon id
// in wParam and the mouse message in lParam.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "base/core/CritSec.h"

class CTrayIcon {
public:
    // Tip and balloon lengths the record holds (characters, without the end).
    static const size_t kMaxTip = 63;
    static const size_t kMaxBalloonText = 255;
    static const size_t kMaxBalloonTitle = 63;

    CTrayIcon() = default;
    // Removes the icon from the notification area.
    ~CTrayIcon();
    CTrayIcon(const CTrayIcon&) = delete;
    CTrayIcon& operator=(const CTrayIcon&) = delete;

    // Adds the icon with the callback message only; icon and tip come with SetIcon.
    bool Add(HWND owner, UINT id);
    // Keeps both (the icon is not owned) and shows them.
    bool SetIcon(HICON icon, const std::wstring& tip);
    bool SetTip(const std::wstring& tip);
    // Balloon over the icon (info flags such as NIIF_INFO, time-out in ms).
    bool ShowBalloon(const std::wstring& text, const std::wstring& title, DWORD infoFlags, UINT timeout);
    // Shows an icon without keeping it (animation frames).
    bool ShowFrame(HICON icon);
    bool Remove();

    HWND GetOwner() const { return m_owner; }
    UINT GetId() const { return m_id; }
    HICON GetIcon() const;
    std::wstring GetTip() const;

    // Registered once for the process: "TaskbarCreated" and the icon's callback.
    static UINT TaskbarCreatedMessage();
    static UINT CallbackMessage();

    // The records as sent to the shell (64-bit sizes: the first version's
    // size for add, modify and delete; the whole record for the balloon).
    static NOTIFYICONDATAW MakeRecord(HWND owner, UINT id, UINT flags, HICON icon, const std::wstring& tip);
    static NOTIFYICONDATAW MakeBalloonRecord(HWND owner, UINT id, const std::wstring& text, const std::wstring& title,
                                             DWORD infoFlags, UINT timeout);

private:
    bool Notify(DWORD message, NOTIFYICONDATAW& record);

    mutable bcl::CCritSec m_lock;
    HWND m_owner = nullptr;
    UINT m_id = 0;
    bool m_added = false;
    HICON m_icon = nullptr;
    std::wstring m_tip;
};
