/*
 * Tests CThread's start rules with two small subclasses: one whose body blocks on a manual-reset
 * event and counts its runs, and one that waits for a single posted message. The first test checks
 * that a second Start raises until Close, and that after Close a new body starts while the old one
 * still runs. The second test checks that posting needs a started thread.
 */
#include <gtest/gtest.h>

#include "base/core/Exception.h"
#include "base/core/ScopedHandle.h"
#include "base/core/Thread.h"

using bcl::CThread;
using bcl::common::exception::CException;

namespace {

// Runs until its event is set; counts its runs.
class CBlockingThread : public CThread {
public:
    void Release() { ::SetEvent(m_release.Get()); }
    LONG Runs() const { return m_runs; }

protected:
    DWORD Run() override {
        ::InterlockedIncrement(&m_runs);
        ::WaitForSingleObject(m_release.Get(), 10000);
        return 7;
    }

private:
    // Manual-reset, so one Release frees every body waiting on it, which covers both runs in the
    // first test.
    CScopedKernelHandle m_release{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    volatile LONG m_runs = 0;
};

// Waits for one posted message and records it.
class CQueueThread : public CThread {
public:
    UINT received = 0;
    CScopedKernelHandle ready{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};

protected:
    DWORD Run() override {
        // The peek creates this thread's message queue before ready is set, so a message posted
        // after the wait on ready has a queue to land in.
        MSG msg;
        ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
        ::SetEvent(ready.Get());
        if (::GetMessageW(&msg, nullptr, 0, 0) > 0) received = msg.message;
        return 0;
    }
};

}  // namespace

TEST(ThreadTest, SecondStartWithoutCloseIsRefusedAndCloseAllowsARestart) {
    CBlockingThread thread;
    thread.Start();
    // Close gives up the object's handle, so this duplicate keeps the first thread waitable and
    // its exit code readable.
    CScopedKernelHandle first;
    ::DuplicateHandle(::GetCurrentProcess(), thread.GetHandle(), ::GetCurrentProcess(), first.Receive(), 0, FALSE,
                      DUPLICATE_SAME_ACCESS);
    try {
        thread.Start();
        FAIL() << "second Start must raise";
    } catch (const CException& e) {
        EXPECT_EQ(L"CThread::Start()", e.GetSource());
        EXPECT_EQ(L"Thread always running", e.GetMessage());
    }
    thread.Close();
    EXPECT_TRUE(thread.IsNone());
    thread.Start();  // the first body still runs
    HANDLE second = thread.GetHandle();
    thread.Release();
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(first.Get(), 10000));
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(second, 10000));
    DWORD code = 0;
    ::GetExitCodeThread(first.Get(), &code);
    EXPECT_EQ(7u, code);
    EXPECT_EQ(2, thread.Runs());
}

TEST(ThreadTest, PostThreadMessageNeedsAStartedThread) {
    CQueueThread thread;
    EXPECT_FALSE(thread.PostThreadMessage(WM_USER + 1, 0, 0));
    thread.Start();
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(thread.ready.Get(), 10000));
    EXPECT_TRUE(thread.PostThreadMessage(WM_USER + 1, 0, 0));
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(thread.GetHandle(), 10000));
    EXPECT_EQ(static_cast<UINT>(WM_USER + 1), thread.received);
}
