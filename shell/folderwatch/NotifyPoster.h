#pragma once
#include <windows.h>

struct WATCH_NOTIFICATION;

// Message that carries a WATCH_NOTIFICATION pointer in its lParam (wParam 0).
constexpr UINT kWatchNotifyMessage = 0x8400;

// Hands notification records from the watcher's worker to the thread where
// they are delivered. Post takes the record on success; the receiving thread
// delivers and frees it.
class CNotifyPoster {
public:
    virtual ~CNotifyPoster() = default;
    virtual bool Post(WATCH_NOTIFICATION* notification) = 0;
};
