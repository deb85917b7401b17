#pragma once
// The network side of one HTTP(S) GET over WinINet, run on a thread of its own
// so that the thread waiting for it can give up at once, even while the server
// is silent.
//
// Only the transfer's own thread touches its WinINet handles. A blocked WinINet
// call cannot be woken from another thread (under Wine, closing the handle
// elsewhere does not end the call), and closing a handle that another thread
// is about to use would race on the handle value. So a waiter that gives up
// calls Abandon and leaves: the thread ends by itself once its current call
// returns (at the latest after the time-out), closing its handles. The waiter
// and the thread share the object; whichever lets go last frees it.
#include <windows.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/CritSec.h"
#include "base/ScopedHandle.h"

class CHttpTransfer {
public:
    enum StepKind {
        kNothing,  // nothing new within the wait
        kHeaders,  // a 2xx answer arrived; total is its announced length (0 when none)
        kBlock,    // the next block of the body
        kEnd,      // the transfer is over: result and errorText tell how
    };
    struct Step {
        StepKind kind = kNothing;
        DWORD httpStatus = 0;  // status of the answer so far; 0 before one arrived
        ULONGLONG total = 0;
        std::vector<char> block;
        HRESULT result = S_OK;
        std::wstring errorText;
    };

    // Starts fetching url with the given connect and receive time-out. Null
    // (and hr set) when the thread cannot be made.
    static std::shared_ptr<CHttpTransfer> Start(const std::wstring& url, DWORD timeoutMs, HRESULT& hr);

    ~CHttpTransfer();
    CHttpTransfer(const CHttpTransfer&) = delete;
    CHttpTransfer& operator=(const CHttpTransfer&) = delete;

    // Waits up to waitMs for the next step. Steps come in order: kHeaders once,
    // then every block, then kEnd. A block is what arrived since the last one
    // was taken, up to a few hundred KiB; arrivals wake the waiter only once
    // they fill a block, so a waiter that polls takes the rest when it looks. Results of kEnd: S_OK; INET_E_RESOURCE_NOT_FOUND
    // for HTTP 404 and 410; INET_E_DOWNLOAD_FAILURE for other error statuses and
    // short bodies; HRESULT_FROM_WIN32 of the WinINet error otherwise.
    Step Next(DWORD waitMs);

    // The waiter stops taking steps; queued blocks are dropped. Safe to call
    // more than once and after the end.
    void Abandon();

    // The text of a WinINet error or of a system error.
    static std::wstring ErrorText(DWORD code);

private:
    CHttpTransfer(const std::wstring& url, DWORD timeoutMs);
    static unsigned __stdcall ThreadProc(void* argument);
    void Run();
    HRESULT Fetch(std::wstring& errorText);
    void SetHttpStatus(DWORD status);
    bool PublishHeaders(ULONGLONG total);
    // Appends body bytes to the blocks for the waiter; false once abandoned.
    bool Publish(const char* data, DWORD size);
    bool IsAbandoned();

    const std::wstring m_url;
    const DWORD m_timeoutMs;

    bcl::CCritSec m_lock;
    CScopedKernelHandle m_changed;  // auto-reset: something was published
    CScopedKernelHandle m_room;     // auto-reset: the waiter took a block or left
    DWORD m_httpStatus = 0;
    bool m_headersPending = false;
    ULONGLONG m_total = 0;
    std::deque<std::vector<char>> m_blocks;
    size_t m_queuedBytes = 0;
    bool m_ended = false;
    HRESULT m_result = S_OK;
    std::wstring m_errorText;
    bool m_abandoned = false;
};
