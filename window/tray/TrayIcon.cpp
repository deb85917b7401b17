/*
 * Keeps one notification-area icon in step with the shell. Add, SetIcon, SetTip, ShowFrame,
 * ShowBalloon and Remove each build a record through MakeRecord or MakeBalloonRecord and pass it
 * to Shell_NotifyIconW through Notify, all under one lock, because an animation thread calls
 * ShowFrame while the user-interface thread calls the rest. SetIcon and SetTip keep the icon and
 * tip so GetIcon and GetTip can report them to whoever restores them later.
 */
#include "window/tray/TrayIcon.h"

#include <algorithm>

#include "base/core/ScopedLock.h"

namespace {

// Both message ids are registered during static initialisation, so every call returns the same
// value for the process.
const UINT g_taskbarCreated = ::RegisterWindowMessageW(L"TaskbarCreated");
const UINT g_trayCallback = ::RegisterWindowMessageW(L"Tray.{81CE72FE-CFBD-4f8b-ADAA-7EB00F31D67A}");

template <size_t N>
void CopyCut(wchar_t (&target)[N], const std::wstring& text, size_t most) {
    // Copies at most the smaller of the limit and the buffer size minus one; a 100-character tip
    // into the 64-character szTip keeps 63 and puts the end at index 63.
    const size_t length = std::min({text.size(), most, N - 1});
    std::copy_n(text.data(), length, target);
    target[length] = L'\0';
}

}  // namespace

UINT CTrayIcon::TaskbarCreatedMessage() { return g_taskbarCreated; }
UINT CTrayIcon::CallbackMessage() { return g_trayCallback; }

NOTIFYICONDATAW CTrayIcon::MakeRecord(HWND owner, UINT id, UINT flags, HICON icon, const std::wstring& tip) {
    NOTIFYICONDATAW record = {};
    // The first version's size makes the shell read only the fields up to szTip, which is why
    // NIF_TIP is limited to 63 characters.
    record.cbSize = NOTIFYICONDATAW_V1_SIZE;
    record.hWnd = owner;
    record.uID = id;
    record.uFlags = flags;
    record.uCallbackMessage = g_trayCallback;
    record.hIcon = icon;
    // The tip is copied only when the flags ask for it; other fields stay zero from the
    // initialiser.
    if (flags & NIF_TIP) CopyCut(record.szTip, tip, kMaxTip);
    return record;
}

NOTIFYICONDATAW CTrayIcon::MakeBalloonRecord(HWND owner, UINT id, const std::wstring& text, const std::wstring& title,
                                             DWORD infoFlags, UINT timeout) {
    NOTIFYICONDATAW record = {};
    // The balloon fields lie past the first version's size, so this record uses the whole
    // structure.
    record.cbSize = sizeof(NOTIFYICONDATAW);
    record.hWnd = owner;
    record.uID = id;
    record.uFlags = NIF_INFO;
    CopyCut(record.szInfo, text, kMaxBalloonText);
    CopyCut(record.szInfoTitle, title, kMaxBalloonTitle);
    record.dwInfoFlags = infoFlags;
    record.uTimeout = timeout;
    return record;
}

CTrayIcon::~CTrayIcon() { Remove(); }

bool CTrayIcon::Notify(DWORD message, NOTIFYICONDATAW& record) { return ::Shell_NotifyIconW(message, &record) != FALSE; }

bool CTrayIcon::Add(HWND owner, UINT id) {
    bcl::CScopedLock hold(m_lock);
    m_owner = owner;
    m_id = id;
    // Adds only the callback message; the icon and tip arrive later through SetIcon.
    NOTIFYICONDATAW record = MakeRecord(owner, id, NIF_MESSAGE, nullptr, std::wstring());
    m_added = Notify(NIM_ADD, record);
    return m_added;
}

bool CTrayIcon::SetIcon(HICON icon, const std::wstring& tip) {
    bcl::CScopedLock hold(m_lock);
    m_icon = icon;
    m_tip = tip;
    NOTIFYICONDATAW record = MakeRecord(m_owner, m_id, NIF_ICON | NIF_TIP, icon, tip);
    return Notify(NIM_MODIFY, record);
}

bool CTrayIcon::SetTip(const std::wstring& tip) {
    bcl::CScopedLock hold(m_lock);
    m_tip = tip;
    NOTIFYICONDATAW record = MakeRecord(m_owner, m_id, NIF_TIP, nullptr, tip);
    return Notify(NIM_MODIFY, record);
}

bool CTrayIcon::ShowFrame(HICON icon) {
    bcl::CScopedLock hold(m_lock);
    NOTIFYICONDATAW record = MakeRecord(m_owner, m_id, NIF_ICON, icon, std::wstring());
    return Notify(NIM_MODIFY, record);
}

bool CTrayIcon::ShowBalloon(const std::wstring& text, const std::wstring& title, DWORD infoFlags, UINT timeout) {
    bcl::CScopedLock hold(m_lock);
    NOTIFYICONDATAW record = MakeBalloonRecord(m_owner, m_id, text, title, infoFlags, timeout);
    // uVersion shares storage with uTimeout, so setting the version overwrites the time-out.
    record.uVersion = NOTIFYICON_VERSION;
    Notify(NIM_SETVERSION, record);
    // Restores the time-out that the version overwrote before the balloon is sent.
    record.uTimeout = timeout;
    const bool shown = Notify(NIM_MODIFY, record);
    // Switches the icon back to version 0 after the balloon, using the same record.
    record.uVersion = 0;
    Notify(NIM_SETVERSION, record);
    return shown;
}

bool CTrayIcon::Remove() {
    bcl::CScopedLock hold(m_lock);
    if (!m_added) return false;
    // Cleared before the delete, so a later Remove, such as the destructor's, returns false
    // without calling the shell again.
    m_added = false;
    NOTIFYICONDATAW record = MakeRecord(m_owner, m_id, 0, nullptr, std::wstring());
    return Notify(NIM_DELETE, record);
}

HICON CTrayIcon::GetIcon() const {
    bcl::CScopedLock hold(m_lock);
    return m_icon;
}

std::wstring CTrayIcon::GetTip() const {
    bcl::CScopedLock hold(m_lock);
    return m_tip;
}
