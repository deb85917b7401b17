/*
 * Plays an icon group as a tray animation. The constructor remembers the tray's current icon and
 * tip, copies the raw bytes of every icon the group lists and sets the new tip. Start creates a
 * per-id named stop event and a thread whose Run loop turns each frame into a 16 by 16 icon, hands
 * it to CTrayIcon::ShowFrame and waits one period on that event. The destructor signals the event,
 * joins the thread, then restores the remembered icon and tip and frees the last frame icon, so
 * the tray must outlive the animation.
 */
#include "window/tray/TrayIconAnimation.h"

#include <process.h>

#include "window/dialog/WindowFunctions.h"

namespace {

#pragma pack(push, 2)
// Packed to 2 bytes to match the resource layout: a 6-byte header followed by 14-byte entries.
struct GroupIconDir {
    WORD reserved;
    WORD type;
    WORD count;
};
struct GroupIconEntry {
    BYTE width;
    BYTE height;
    BYTE colours;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

}  // namespace

std::vector<WORD> CTrayIconAnimation::ListGroupIcons(const void* group, DWORD size) {
    std::vector<WORD> ids;
    if (!group || size < sizeof(GroupIconDir)) return ids;
    const GroupIconDir* dir = static_cast<const GroupIconDir*>(group);
    const GroupIconEntry* entries = reinterpret_cast<const GroupIconEntry*>(dir + 1);
    // Bounds the loop by the bytes actually present; a 48-byte group holds room for 3 entries, so
    // a header claiming 5 yields only 3 ids.
    const size_t room = (size - sizeof(GroupIconDir)) / sizeof(GroupIconEntry);
    for (size_t i = 0; i < dir->count && i < room; ++i) ids.push_back(entries[i].id);
    return ids;
}

CTrayIconAnimation::CTrayIconAnimation(CTrayIcon& tray, UINT groupId, const std::wstring& tip, HINSTANCE module)
    : m_tray(tray), m_formerIcon(tray.GetIcon()), m_formerTip(tray.GetTip()) {
    if (!module) module = ::GetModuleHandleW(nullptr);
    const ResourceBytes group = FindResourceBytes(module, groupId, RT_GROUP_ICON);
    if (group.data) {
        for (WORD id : ListGroupIcons(group.data, group.size)) {
            const ResourceBytes icon = FindResourceBytes(module, id, RT_ICON);
            const BYTE* bytes = static_cast<const BYTE*>(icon.data);
            // Icon ids that cannot be found are skipped, so the frame count can be below the
            // group's count.
            if (bytes) m_frames.emplace_back(bytes, bytes + icon.size);
        }
    }
    m_tray.SetTip(tip);
    // The name depends only on the tray id, so animations of the same icon open one event.
    m_stopEventName = L"stop.animation." + std::to_wstring(tray.GetId());
}

bool CTrayIconAnimation::Start(DWORD periodMs) {
    if (m_thread || m_frames.empty()) return false;
    m_period = periodMs;
    // Made (and cleared) before the thread exists, so that a stop right after
    // the start is never lost.
    m_stopEvent.Reset(::CreateEventW(nullptr, TRUE, FALSE, m_stopEventName.c_str()));
    if (!m_stopEvent) return false;
    ::ResetEvent(m_stopEvent.Get());
    unsigned id = 0;
    HANDLE thread = reinterpret_cast<HANDLE>(
        ::_beginthreadex(nullptr, 0, &CTrayIconAnimation::ThreadProc, this, CREATE_SUSPENDED, &id));
    if (!thread) return false;
    m_thread.Reset(thread);
    ::ResumeThread(thread);
    return true;
}

unsigned __stdcall CTrayIconAnimation::ThreadProc(void* self) {
    static_cast<CTrayIconAnimation*>(self)->Run();
    return 0;
}

void CTrayIconAnimation::Run() {
    for (;;) {
        for (const std::vector<BYTE>& frame : m_frames) {
            // Each new frame icon replaces the previous one, so at most one frame icon is alive at
            // a time.
            if (m_frameIcon) ::DestroyIcon(m_frameIcon);
            m_frameIcon = ::CreateIconFromResourceEx(const_cast<BYTE*>(frame.data()), static_cast<DWORD>(frame.size()),
                                                     TRUE, 0x00030000, 16, 16, LR_DEFAULTCOLOR);
            m_tray.ShowFrame(m_frameIcon);
            ::InterlockedIncrement(&m_shownFrames);
            // Any result other than a time-out, the stop signal or a failed wait, ends the thread.
            if (::WaitForSingleObject(m_stopEvent.Get(), m_period) != WAIT_TIMEOUT) return;
        }
    }
}

CTrayIconAnimation::~CTrayIconAnimation() {
    if (m_thread) {
        // Signals through a fresh handle to the named event, falling back to the object's own
        // handle if opening fails.
        CScopedKernelHandle stop(::OpenEventW(EVENT_MODIFY_STATE, FALSE, m_stopEventName.c_str()));
        ::SetEvent(stop ? stop.Get() : m_stopEvent.Get());
        // The thread only waits on this event between frames, so it ends at
        // once; its frames and icon are freed only after it has ended.
        ::WaitForSingleObject(m_thread.Get(), INFINITE);
    }
    m_tray.SetIcon(m_formerIcon, m_formerTip);
    if (m_frameIcon) ::DestroyIcon(m_frameIcon);
}
