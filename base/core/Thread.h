#pragma once
#include <windows.h>

#include "base/core/Win32Handle.h"

namespace bcl {

// Worker-thread base: a subclass supplies Run. The object does not own the
// running thread: Close and the destructor release only the handle; owners
// stop their threads through flags of their own and wait on GetHandle()
// (before Close) where they must.
class CThread : public CWin32Handle {
public:
    CThread() = default;

    // Starts Run on a new thread. Raises CException "Thread always running"
    // when the handle is still open, CWin32Exception when creation fails.
    void Start();
    // Releases the handle without waiting for the thread.
    void Close();
    // Posts to the thread id of the last Start; false before any Start.
    BOOL PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam);
    DWORD GetThreadId() const { return m_threadId; }

protected:
    virtual DWORD Run() = 0;

private:
    static unsigned __stdcall ThreadProc(void* argument);
    volatile DWORD m_threadId = 0;
};

}  // namespace bcl
