#pragma once
// Cycles the 16 by 16 frames of an icon group in a tray icon on a thread of
// its own until it is deleted, then shows the icon and tip of before again.
// Made, started and deleted on the user-interface thread; the tray icon
// must outlive it. Animations of one icon id share one named stop event:
// deleting one stops them all.
#include <windows.h>

#include <string>
#include <vector>

#include "base/core/ScopedHandle.h"
#include "window/tray/TrayIcon.h"

class CTrayIconAnimation {
public:
    // Loads the frames of the group from the module (null: the program).
    CTrayIconAnimation(CTrayIcon& tray, UINT groupId, const std::wstring& tip, HINSTANCE module = nullptr);
    // Stops the thread, then restores the icon and tip and frees the frames.
    ~CTrayIconAnimation();
    CTrayIconAnimation(const CTrayIconAnimation&) = delete;
    CTrayIconAnimation& operator=(const CTrayIconAnimation&) = delete;

    // Starts the thread with the period between frames; false when it cannot.
    bool Start(DWORD periodMs);

    size_t GetFrameCount() const { return m_frames.size(); }
    const std::wstring& GetStopEventName() const { return m_stopEventName; }
    // True once a started thread has ended, waiting at most the time given.
    bool WaitForEnd(DWORD timeoutMs) const {
        return m_thread && ::WaitForSingleObject(m_thread.Get(), timeoutMs) == WAIT_OBJECT_0;
    }
    // Frames shown so far (counts every frame put into the tray).
    LONG GetShownFrames() const { return m_shownFrames; }

    // The RT_ICON ids listed by an RT_GROUP_ICON resource, in its order.
    static std::vector<WORD> ListGroupIcons(const void* group, DWORD size);

private:
    static unsigned __stdcall ThreadProc(void* self);
    void Run();

    CTrayIcon& m_tray;
    HICON m_formerIcon;
    std::wstring m_formerTip;
    std::vector<std::vector<BYTE>> m_frames;
    HICON m_frameIcon = nullptr;  // written by the thread only while it runs
    DWORD m_period = 0;
    std::wstring m_stopEventName;
    CScopedKernelHandle m_stopEvent;
    CScopedKernelHandle m_thread;
    volatile LONG m_shownFrames = 0;
};
