/*
 * Starts a subclass's Run on a C runtime thread, storing its handle in the CWin32Handle base and
 * its id for posting messages. The thread is created suspended and resumed only after both are
 * stored.
 */
#include "base/core/Thread.h"

#include <process.h>

#include "base/core/Exception.h"
#include "base/core/Win32Exception.h"

namespace bcl {

using common::exception::CException;
using common::exception::CWin32Exception;

void CThread::Start() {
    if (!IsNone()) throw CException(L"CThread::Start()", L"Thread always running");
    unsigned id = 0;
    uintptr_t handle = _beginthreadex(nullptr, 0, &CThread::ThreadProc, this, CREATE_SUSPENDED, &id);
    if (handle == 0) {
        DWORD code = ::GetLastError();
        // _beginthreadex can fail without setting a Win32 error, and the exception text still
        // needs a code.
        if (code == NO_ERROR) code = ERROR_NOT_ENOUGH_MEMORY;
        throw CWin32Exception(L"CThread::Start() - _beginthreadex", code);
    }
    // The id is recorded before the body can run, so a post from the owner always has it.
    m_threadId = id;
    m_handle = reinterpret_cast<HANDLE>(handle);
    ::ResumeThread(m_handle);
}

void CThread::Close() { CloseHandle(); }

BOOL CThread::PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_threadId == 0) return FALSE;
    return ::PostThreadMessageW(m_threadId, message, wParam, lParam);
}

unsigned __stdcall CThread::ThreadProc(void* argument) {
    if (!argument) return 0;
    // Run's result becomes the thread's exit code.
    return static_cast<unsigned>(static_cast<CThread*>(argument)->Run());
}

}  // namespace bcl
