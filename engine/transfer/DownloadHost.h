#pragma once
// The two threads behind a manager's downloads: the message thread (this
// CThread), which receives the download thread's events and hands each one
// to the manager's HandleDownloadEvent, and the download thread itself.
// Shared by the file update manager and the SQL script manager.
#include <windows.h>

#include <atomic>
#include <vector>

#include "base/core/CritSec.h"
#include "base/core/ScopedHandle.h"
#include "base/core/Thread.h"
#include "engine/transfer/DownloadThread.h"

class CDownloadEvent;
class IDownloadListener;

class CDownloadHost : public bcl::CThread {
protected:
    // Waiting for a thread when the manager goes away: long enough for a
    // stalled transfer to time out.
    static constexpr DWORD kThreadEndWaitMs = 180000;

    // listener: the manager's download side, which the download thread calls.
    // Raises std::bad_alloc when the queue event cannot be made.
    explicit CDownloadHost(IDownloadListener* listener);
    // Waits for nothing: the manager calls WaitForDownloadThreads first.
    ~CDownloadHost() override = default;

    // Starts the message thread, waits until its queue exists (the download
    // thread may post its first event at once), then starts the download
    // thread; earlier threads are retired first. Sets the download active;
    // false, with neither thread left running, when a thread cannot start.
    bool StartDownloadThreads();
    // Posts a final event (complete, error, stopped); when the post fails the
    // download is over.
    void PostFinalEvent(CDownloadEvent* event);
    // Waits for the download thread, then ends the message thread and waits
    // for it, then waits for the retired threads; a thread that is the caller
    // itself is not waited for.
    void WaitForDownloadThreads();
    // Closes the thread's handle so that it can start again; while the old
    // thread still runs (a restart from inside its own final report) a copy of
    // its handle is kept for WaitForDownloadThreads.
    void RetireThread(bcl::CThread& thread);

    // Called on the message thread with each event (which it owns); false
    // ends the thread.
    virtual bool HandleDownloadEvent(CDownloadEvent* event) = 0;
    // The message thread.
    DWORD Run() override;

    // From the start of a download until its final event has been handled.
    std::atomic<bool> m_downloadActive{false};

private:
    CScopedKernelHandle m_queueReady;
    CDownloadThread m_downloadThread;
    bcl::CCritSec m_retiredLock;
    std::vector<CScopedKernelHandle> m_retiredThreads;
};
