/*
 * Keeps the handler's reference count and its link to the one watcher whose folders it receives,
 * with m_folders counting them. Attach moves the handler to a different watcher only after the old
 * watcher has released all its folders. Detach clears the link when the last folder goes, and
 * Unwatch asks the linked watcher to release them.
 */
#include "shell/folderwatch/FolderWatchHandler.h"

#include "base/core/ScopedLock.h"
#include "shell/folderwatch/FolderWatcher.h"

CFolderWatchHandler::~CFolderWatchHandler() { Unwatch(); }

void CFolderWatchHandler::OnAdded(const std::wstring&) {}
void CFolderWatchHandler::OnRemoved(const std::wstring&) {}
void CFolderWatchHandler::OnRenamed(const std::wstring&, const std::wstring&) {}
void CFolderWatchHandler::OnModified(const std::wstring&) {}
void CFolderWatchHandler::OnReadError(DWORD, const std::wstring&) {}
void CFolderWatchHandler::OnWatchBegun(DWORD, const std::wstring&) {}
void CFolderWatchHandler::OnWatchEnded(const std::wstring&) {}
bool CFolderWatchHandler::OnFilter(int, const std::wstring&, const std::wstring&) { return true; }

LONG CFolderWatchHandler::AddRef() { return ::InterlockedIncrement(&m_references); }

LONG CFolderWatchHandler::Release() {
    LONG left = ::InterlockedDecrement(&m_references);
    // delete this at zero, so the last Release must be the caller's final use of the object.
    if (left == 0) delete this;
    return left;
}

bool CFolderWatchHandler::Unwatch() {
    CFolderWatcher* watcher = nullptr;
    {
        bcl::CScopedLock hold(m_lock);
        watcher = m_watcher;
    }
    if (!watcher) return true;
    return watcher->Unwatch(this);
}

bool CFolderWatchHandler::Attach(CFolderWatcher* watcher) {
    CFolderWatcher* other = nullptr;
    {
        bcl::CScopedLock hold(m_lock);
        if (!m_watcher || m_watcher == watcher) {
            m_watcher = watcher;
            ++m_folders;
            return true;
        }
        other = m_watcher;
    }
    // This call runs outside m_lock because releasing the folders reaches Detach, which takes
    // m_lock. If it fails, the handler stays with the old watcher.
    if (!other->Unwatch(this)) return false;
    bcl::CScopedLock hold(m_lock);
    m_watcher = watcher;
    m_folders = 1;
    return true;
}

void CFolderWatchHandler::Detach() {
    bcl::CScopedLock hold(m_lock);
    // The count is clamped at zero, and the watcher link is cleared when it reaches zero.
    if (--m_folders <= 0) {
        m_folders = 0;
        m_watcher = nullptr;
    }
}
