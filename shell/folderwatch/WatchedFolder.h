#pragma once
// One watched folder of a CFolderWatcher: its handle, read buffer and state.
// The watcher's array owns it; the completion key of its packets is its address.
#include <windows.h>

#include <string>

#include "base/core/CritSec.h"
#include "base/core/ScopedHandle.h"
#include "shell/folderwatch/FolderWatcher.h"
#include "shell/folderwatch/NotifyBuffer.h"

class CDeferredWatchHandler;

struct CFolderWatcher::WATCHED_FOLDER {
    enum { kStart = 1, kStop = 2, kStopped = 3, kWatching = 5 };

    CDeferredWatchHandler* deferred = nullptr;
    CFolderWatchHandler* real = nullptr;
    HANDLE folder = INVALID_HANDLE_VALUE;
    DWORD changeFilter = 0;
    bool subtree = false;
    std::wstring name;
    CNotifyBuffer buffer;
    OVERLAPPED overlapped = {};
    DWORD error = 0;
    bcl::CCritSec lock;
    CScopedKernelHandle event{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    int state = kStart;
    bool readPending = false;
    // The packet that Stop posted has come back: no later packet names this record.
    bool stopHandled = false;
};
