#pragma once
#include "shell/folderwatch/NotifyPoster.h"

// Posts to one hidden window per process ("Delayed_Message_Sender" /
// "DelayedWnd"), which delivers on the thread that created it: the thread of
// the first poster. The window lives while at least one poster exists.
class CNotifyWindowPoster : public CNotifyPoster {
public:
    CNotifyWindowPoster();
    ~CNotifyWindowPoster() override;
    bool Post(WATCH_NOTIFICATION* notification) override;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};
