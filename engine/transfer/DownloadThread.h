#pragma once
#include <string>

#include "base/core/Thread.h"

class IDownloadListener;

// The download thread: fetches the listener's download items in order and
// reports through the listener, always ending with exactly one of OnComplete,
// OnError ("Failed to download file : " and the item's display name) or
// OnStop (cancelled between files or within one). The listener must outlive
// the thread; its owner waits on GetHandle() before letting it go.
class CDownloadThread : public bcl::CThread {
public:
    explicit CDownloadThread(IDownloadListener* listener = nullptr) : m_listener(listener) {}
    void SetListener(IDownloadListener* listener) { m_listener = listener; }

    // Waits up to timeoutMs for a started thread to end; true when it has
    // ended or was never started.
    bool Wait(DWORD timeoutMs) const;

    // The body, also usable on the caller's thread.
    static void Download(IDownloadListener* listener);

protected:
    DWORD Run() override;

private:
    IDownloadListener* m_listener;
};
