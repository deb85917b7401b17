#pragma once
// The network side of one HTTP(S) GET over WinINet, run on a thread of its own
// (one of CTransferThreadPool's, busy with nothing else meanwhile) so that the
// thread waiting for it can give up at once, even while the server is silent.
// The thread also writes the body into the waiter's file, so only byte counts
// cross between the two threads.
//
// Only the transfer's own thread touches its WinINet handles. A blocked WinINet
// call cannot be woken from another thread (under Wine, closing the handle
// elsewhere does not end the call), and closing a handle that another thread
// is about to use would race on the handle value. So a waiter that gives up
// calls Abandon and leaves: the transfer ends by itself once its current call
// returns (at the latest after the time-out), closing its handles. The file
// stays the waiter's: once Abandon has returned the thread never writes to it
// again. The waiter and the thread share the object; whichever lets go last
// frees it.
#include <windows.h>

#include <memory>
#include <string>

#include "base/core/CritSec.h"
#include "base/core/ScopedHandle.h"

class CHttpTransfer {
public:
    enum StepKind {
        kNothing,  // nothing new within the wait
        kHeaders,  // a 2xx answer arrived; total is its announced length (0 when none)
        kData,     // more of the body is in the file; done is how much in all
        kEnd,      // the transfer is over: result and errorText tell how
    };
    struct Step {
        StepKind kind = kNothing;
        DWORD httpStatus = 0;  // status of the answer so far; 0 before one arrived
        ULONGLONG total = 0;
        ULONGLONG done = 0;
        HRESULT result = S_OK;
        std::wstring errorText;
    };

    // Starts fetching url into file (written from its current position) with
    // the given connect and receive time-out. Null (and hr set) when the
    // thread cannot be made.
    static std::shared_ptr<CHttpTransfer> Start(const std::wstring& url, HANDLE file, DWORD timeoutMs, HRESULT& hr);

    ~CHttpTransfer();
    CHttpTransfer(const CHttpTransfer&) = delete;
    CHttpTransfer& operator=(const CHttpTransfer&) = delete;

    // Waits up to waitMs for the next step. Steps come in order: kHeaders once,
    // then kData as the body is written, then kEnd. The waiter is woken a few
    // tens of times a second at most; a wait that runs out takes what was
    // written too. Results of kEnd: S_OK; INET_E_RESOURCE_NOT_FOUND
    // for HTTP 404 and 410; INET_E_DOWNLOAD_FAILURE for other error statuses and
    // short bodies; HRESULT_FROM_WIN32 of the WinINet or file error otherwise.
    Step Next(DWORD waitMs);

    // The waiter stops taking steps and gives the file back: when this
    // returns no write is under way and none follows. Safe to call more than
    // once and after the end.
    void Abandon();

    // The text of a WinINet error or of a system error.
    static std::wstring ErrorText(DWORD code);

private:
    CHttpTransfer(const std::wstring& url, HANDLE file, DWORD timeoutMs);
    // Closed in reverse order: request, connection, session.
    struct Handles {
        CScopedInternetHandle session;
        CScopedInternetHandle connection;
        CScopedInternetHandle request;
    };

    void Run();
    HRESULT Fetch(Handles& handles, std::wstring& errorText);
    void SetHttpStatus(DWORD status);
    bool PublishHeaders(ULONGLONG total);
    // Writes body bytes into the file; false (and hr set) once abandoned or
    // when the write fails.
    bool Write(const char* data, DWORD size, HRESULT& hr, std::wstring& errorText);
    // Tells the waiter how much is written; wake says whether to wake it now.
    void PublishDone(ULONGLONG done, bool wake);

    const std::wstring m_url;
    const HANDLE m_file;
    const DWORD m_timeoutMs;

    bcl::CCritSec m_writeLock;  // held while the thread writes to the file
    bcl::CCritSec m_lock;       // the state below
    CScopedKernelHandle m_changed;  // auto-reset: something was published
    DWORD m_httpStatus = 0;
    bool m_headersPending = false;
    ULONGLONG m_total = 0;
    ULONGLONG m_done = 0;       // written so far
    ULONGLONG m_doneTaken = 0;  // as far as the waiter was told
    bool m_ended = false;
    HRESULT m_result = S_OK;
    std::wstring m_errorText;
    bool m_abandoned = false;  // set under both locks, read under either
};
