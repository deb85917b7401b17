/*
 * Finds the shell's notification-area toolbar and asks the shell to delete each icon whose owner
 * window no longer exists. The toolbar lives in the shell's process, so each button is fetched
 * into a buffer committed there and copied back before its item data is read. CRemoteMemory ties
 * that buffer's lifetime to the scan.
 */
#include "patcher/TrayIcons.h"

#include <commctrl.h>
#include <shellapi.h>

#include "base/core/ScopedHandle.h"

namespace {

// Memory committed in another process, released on every path.
class CRemoteMemory {
public:
    // The address stays null when the allocation fails, so callers test Get() before using it.
    CRemoteMemory(HANDLE process, SIZE_T size)
        : m_process(process),
          m_address(::VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)) {}
    ~CRemoteMemory() {
        if (m_address) ::VirtualFreeEx(m_process, m_address, 0, MEM_RELEASE);
    }
    CRemoteMemory(const CRemoteMemory&) = delete;
    CRemoteMemory& operator=(const CRemoteMemory&) = delete;
    void* Get() const { return m_address; }

private:
    HANDLE m_process;
    void* m_address;
};

// processId starts at 0 and is left there for a window that no longer exists, which marks its icon
// as stale.
bool OwnerIsGone(HWND window) {
    DWORD processId = 0;
    ::GetWindowThreadProcessId(window, &processId);
    return processId == 0;
}

}  // namespace

HWND FindTrayToolbarWindowIn(HWND trayWindow) {
    if (!trayWindow) return nullptr;
    HWND notify = ::FindWindowExW(trayWindow, nullptr, L"TrayNotifyWnd", nullptr);
    if (!notify) return nullptr;
    HWND pager = ::FindWindowExW(notify, nullptr, L"SysPager", nullptr);
    // Some trays hold the toolbar under a "SysPager"; without one it is searched directly under
    // the notify window.
    return ::FindWindowExW(pager ? pager : notify, nullptr, L"ToolbarWindow32", nullptr);
}

HWND FindTrayToolbarWindow() { return FindTrayToolbarWindowIn(::FindWindowW(L"Shell_TrayWnd", nullptr)); }

bool RemoveStaleTrayIcons() { return RemoveStaleTrayIconsOf(FindTrayToolbarWindow(), nullptr); }

bool RemoveStaleTrayIconsOf(HWND toolbar, int* removed) {
    if (removed) *removed = 0;
    if (!toolbar) return false;
    const LRESULT count = ::SendMessageW(toolbar, TB_BUTTONCOUNT, 0, 0);
    DWORD processId = 0;
    ::GetWindowThreadProcessId(toolbar, &processId);
    // Only the memory rights are asked for, since the toolbar's own process is read and written
    // but never otherwise used.
    CScopedKernelHandle process(
        ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId));
    if (!process) return false;
    // TB_GETBUTTON writes into the toolbar's process, so the TBBUTTON must be allocated there and
    // then copied back with ReadProcessMemory.
    CRemoteMemory button(process.Get(), sizeof(TBBUTTON));
    if (!button.Get()) return false;
    for (LRESULT i = 0; i < count; ++i) {
        if (!::SendMessageW(toolbar, TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(button.Get()))) {
            continue;
        }
        TBBUTTON copy = {};
        SIZE_T read = 0;
        if (!::ReadProcessMemory(process.Get(), button.Get(), &copy, sizeof(copy), &read) || read != sizeof(copy)) {
            continue;
        }
        TRAY_ITEM_DATA item = {};
        // dwData is an address in the shell's process; reading it as TRAY_ITEM_DATA relies on the
        // layout and bitness described in the header.
        if (!copy.dwData ||
            !::ReadProcessMemory(process.Get(), reinterpret_cast<const void*>(copy.dwData), &item, sizeof(item),
                                 &read) ||
            read != sizeof(item)) {
            continue;
        }
        if (!item.owner || !OwnerIsGone(item.owner)) continue;
        // Deleting by owner window and icon id lets the shell drop the entry itself instead of the
        // toolbar being edited.
        NOTIFYICONDATAW icon = {};
        icon.cbSize = sizeof(icon);
        icon.hWnd = item.owner;
        icon.uID = item.iconId;
        ::Shell_NotifyIconW(NIM_DELETE, &icon);
        if (removed) ++*removed;
    }
    // True even when no button was stale or readable.
    return true;
}
