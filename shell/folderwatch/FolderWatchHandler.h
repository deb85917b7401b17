#pragma once
// Base of the handlers that receive a folder watcher's reports. The owner
// derives from it and overrides what it needs; the base versions do nothing
// and OnFilter lets everything through.
//
// Reports arrive on the thread that the watcher delivers on: the thread that
// created a watcher with a user interface, otherwise the watcher's delivery
// thread; never on the watcher's worker. Paths are full paths: the watched
// folder, a backslash, and the name the system reported (at most its first
// 260 characters).
//
// Reference counted: a handler starts with one reference, its owner's, and
// every watched folder holds one more until its last report is delivered.
// Release deletes it at 0; deleting it (or its last release) first stops
// watching every folder it watches.
#include <windows.h>

#include <string>

#include "base/core/CritSec.h"

class CFolderWatcher;

class CFolderWatchHandler {
public:
    // Kinds of change, as OnFilter receives them.
    enum { kAdded = 1, kRemoved = 2, kModified = 3, kRenamed = 4 };

    CFolderWatchHandler() = default;
    virtual ~CFolderWatchHandler();
    CFolderWatchHandler(const CFolderWatchHandler&) = delete;
    CFolderWatchHandler& operator=(const CFolderWatchHandler&) = delete;

    virtual void OnAdded(const std::wstring& path);
    virtual void OnRemoved(const std::wstring& path);
    virtual void OnRenamed(const std::wstring& oldPath, const std::wstring& newPath);
    virtual void OnModified(const std::wstring& path);
    // The folder can no longer be read and is no longer watched.
    virtual void OnReadError(DWORD error, const std::wstring& folder);
    // error: 0 when the first read was issued, otherwise why it failed.
    virtual void OnWatchBegun(DWORD error, const std::wstring& folder);
    virtual void OnWatchEnded(const std::wstring& folder);
    // False drops the report (kind: kAdded .. kRenamed; newPath only for renames).
    virtual bool OnFilter(int kind, const std::wstring& path, const std::wstring& newPath);

    LONG AddRef();
    LONG Release();
    // Stops watching every folder of this handler; true when it watches none now.
    bool Unwatch();

private:
    friend class CFolderWatcher;
    // Called by a watcher that starts a folder for this handler.
    bool Attach(CFolderWatcher* watcher);
    // Called by a watcher that released one of this handler's folders.
    void Detach();

    volatile LONG m_references = 1;
    CFolderWatcher* m_watcher = nullptr;
    int m_folders = 0;
    bcl::CCritSec m_lock;
};
