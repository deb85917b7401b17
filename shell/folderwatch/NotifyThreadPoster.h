#pragma once
#include "shell/folderwatch/NotifyPoster.h"

// Posts to one delivery thread per process, started by the first poster and
// stopped by the last one.
class CNotifyThreadPoster : public CNotifyPoster {
public:
    CNotifyThreadPoster();
    ~CNotifyThreadPoster() override;
    bool Post(WATCH_NOTIFICATION* notification) override;

private:
    static DWORD WINAPI DeliveryMain(void* started);
};
