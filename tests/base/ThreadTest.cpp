/*
 * Tests CThread through two subclasses whose Run bodies the tests control. CBlockingThread counts
 * its runs and blocks on a manual-reset event, so two runs can be held open and released together;
 * CQueueThread signals once its message queue exists and then waits for one message. The tests
 * check that Start is refused until Close, that Close allows a restart while the old body still
 * runs, and that PostThreadMessage fails before Start.
 */
#include <gtest/gtest.h>

#include "base/Exception.h"
#include "base/Thread.h"

using bcl::CThread;
using bcl::common::exception::CException;

namespace {

// Runs until its event is set; counts its runs.
class CBlockingThread : public CThread {
public:
    CBlockingThread() : m_release(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~CBlockingThread() override { ::CloseHandle(m_release); }
    void Release() { ::SetEvent(m_release); }
    LONG Runs() const { return m_runs; }

protected:
    // Interlocked because two runs of one object overlap in the first test; the wait gives up
    // after ten seconds, and both paths return 7.
    DWORD Run() override {
        ::InterlockedIncrement(&m_runs);
        ::WaitForSingleObject(m_release, 10000);
        return 7;
    }

private:
    HANDLE m_release;
    volatile LONG m_runs = 0;
};

// Waits for one posted message and records it.
class CQueueThread : public CThread {
public:
    UINT received = 0;
    HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~CQueueThread() override { ::CloseHandle(ready); }

protected:
    // PeekMessageW with PM_NOREMOVE makes Windows create this thread's message queue before ready
    // is set; a message posted to a thread without a queue is refused.
    DWORD Run() override {
        MSG msg;
        ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
        ::SetEvent(ready);
        if (::GetMessageW(&msg, nullptr, 0, 0) > 0) received = msg.message;
        return 0;
    }
};

}  // namespace

TEST(ThreadTest, SecondStartWithoutCloseIsRefusedAndCloseAllowsARestart) {
    CBlockingThread thread;
    thread.Start();
    // The duplicate stays usable after Close, so the first thread can still be waited on and its
    // exit code read.
    HANDLE first = nullptr;
    ::DuplicateHandle(::GetCurrentProcess(), thread.GetHandle(), ::GetCurrentProcess(), &first, 0, FALSE,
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
    // One SetEvent frees both runs, since the event is manual-reset.
    thread.Release();
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(first, 10000));
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(second, 10000));
    DWORD code = 0;
    ::GetExitCodeThread(first, &code);
    EXPECT_EQ(7u, code);
    EXPECT_EQ(2, thread.Runs());
    ::CloseHandle(first);
}

TEST(ThreadTest, PostThreadMessageNeedsAStartedThread) {
    CQueueThread thread;
    EXPECT_FALSE(thread.PostThreadMessage(WM_USER + 1, 0, 0));
    thread.Start();
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(thread.ready, 10000));
    EXPECT_TRUE(thread.PostThreadMessage(WM_USER + 1, 0, 0));
    // The thread ends after its one message, so waiting on its handle ensures received is written
    // before it is read.
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(thread.GetHandle(), 10000));
    EXPECT_EQ(static_cast<UINT>(WM_USER + 1), thread.received);
}
