/*
 * Tests the download pipeline against a local test server. CDownloadThread works through the
 * listener's item list and reports back to CRecordingListener. CDownloadStatusCallback merges
 * progress reports, CUrlDownloader names target files and throws failure codes, and CDownloadEvent
 * carries events to a thread's message queue. Each thread test publishes server files and may
 * inject throttle or stall faults. It then runs the thread until it ends and checks the one
 * recorded ending, the progress reports and which files exist. SetFaults("{}") clears the injected
 * faults once a test no longer needs them.
 */
#include <gtest/gtest.h>
#include <urlmon.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "EngineTestSupport.h"
#include "TestSupport.h"
#include "base/core/ScopedHandle.h"
#include "engine/transfer/DownloadEvent.h"
#include "engine/transfer/DownloadListener.h"
#include "engine/transfer/DownloadStatusCallback.h"
#include "engine/transfer/DownloadThread.h"
#include "engine/transfer/UrlDownloader.h"

using namespace enginetest;
using testsupport::CTempDir;
using testsupport::FileExists;
using testsupport::ReadFileBytes;
using testsupport::ServerBaseUrl;

namespace {

// A manager stand-in: records what the download thread reports and can cancel
// itself after a number of progress reports.
class CRecordingListener : public IDownloadListener {
public:
    // A cancelAfterProgress of 0 turns off count-based cancelling; otherwise cancelled is set once
    // that many reports have been recorded.
    explicit CRecordingListener(std::vector<CDownloadItem> items, int cancelAfterProgress = 0)
        : m_items(std::move(items)), m_cancelAfter(cancelAfterProgress) {}

    void OnProgress(const std::wstring& filePath, DWORD done, DWORD total, int number, int count,
                    const std::wstring& doneText, const std::wstring& totalText) override {
        // Uses the same mutex as End, because the download thread calls in while the test thread
        // waits on it.
        std::lock_guard<std::mutex> lock(m_mutex);
        progress.push_back({filePath, done, total, number, count, doneText, totalText});
        // Both cancel rules only ever set cancelled to true; the download code sees the flag
        // through IsCancelled.
        if (m_cancelAfter && static_cast<int>(progress.size()) >= m_cancelAfter) cancelled = true;
        // A cancelAtDone of 0 turns this rule off.
        if (cancelAtDone && done >= cancelAtDone) cancelled = true;
    }
    void OnComplete() override { End("complete"); }
    // Only the latest text is kept; the tests expect a single ending, so a single error.
    void OnError(const std::wstring& text) override {
        errorText = text;
        End("error");
    }
    // The flag is atomic because tests set it from their own thread while the download side reads
    // it.
    bool IsCancelled() override { return cancelled; }
    void OnStop() override { End("stopped"); }
    const std::vector<CDownloadItem>& GetDownloadItems() override { return m_items; }

    struct Progress {
        std::wstring path;
        DWORD done, total;
        int number, count;
        std::wstring doneText, totalText;
    };
    std::vector<Progress> progress;
    std::vector<std::string> endings;
    std::wstring errorText;
    std::atomic<bool> cancelled{false};
    DWORD cancelAtDone = 0;  // cancels once a report of that many bytes came

private:
    // Every ending is kept in order, so comparing against a one-element vector proves exactly one
    // ending callback was made.
    void End(const char* what) {
        std::lock_guard<std::mutex> lock(m_mutex);
        endings.push_back(what);
    }
    std::vector<CDownloadItem> m_items;
    int m_cancelAfter;
    std::mutex m_mutex;
};

// The same name serves as both the file name and the display name.
CDownloadItem Item(const std::wstring& serverPath, const std::wstring& folder, const std::wstring& name) {
    return CDownloadItem(ServerBaseUrl() + serverPath, folder, name, name);
}

// ASSERT_TRUE inside a void helper returns only from the helper, so the calling test goes on with
// its checks after a 30-second timeout.
void RunThread(CRecordingListener& listener) {
    CDownloadThread thread(&listener);
    thread.Start();
    ASSERT_TRUE(thread.Wait(30000));
}

}  // namespace

// The second folder does not exist beforehand, so this also shows the thread creates nested
// folders. The last report has 70000 bytes: 70000 / 1024 = 68.359…, shown as "68.36KB".
TEST(DownloadThreadTest, FetchesEveryItemWithNumberedProgressAndOneCompletion) {
    Publish(L"dt/one.bin", NoiseBytes(3000, 1));
    Publish(L"dt/two.bin", NoiseBytes(70000, 2));
    CTempDir dir(L"dt");
    const std::wstring nested = dir.Path() + L"\\deep\\er";
    CRecordingListener listener({Item(L"/dt/one.bin", dir.Path(), L"one.bin"), Item(L"/dt/two.bin", nested, L"two.bin")});
    RunThread(listener);
    ASSERT_EQ(std::vector<std::string>{"complete"}, listener.endings);
    EXPECT_EQ(NoiseBytes(3000, 1), ReadFileBytes(dir.File(L"one.bin")));
    EXPECT_EQ(NoiseBytes(70000, 2), ReadFileBytes(nested + L"\\two.bin"));
    ASSERT_FALSE(listener.progress.empty());
    const auto& first = listener.progress.front();
    EXPECT_EQ(dir.Path() + L"\\one.bin", first.path);
    EXPECT_EQ(1, first.number);
    EXPECT_EQ(2, first.count);
    const auto& last = listener.progress.back();
    EXPECT_EQ(nested + L"\\two.bin", last.path);
    EXPECT_EQ(2, last.number);
    EXPECT_EQ(70000u, last.done);
    EXPECT_EQ(70000u, last.total);
    EXPECT_EQ(L"68.36KB", last.doneText);
    EXPECT_EQ(L"68.36KB", last.totalText);
}

// The second item fails, so the first error ends the whole run. The third item is never requested,
// which the server's request log proves.
TEST(DownloadThreadTest, AFailedFileEndsTheDownloadWithItsDisplayName) {
    Publish(L"dt/ok.bin", "ok");
    Publish(L"dt/after.bin", "after");
    CTempDir dir(L"dt");
    CDownloadItem missing = Item(L"/dt/gone.bin.zip", dir.Path(), L"gone.bin.zip");
    // The error text must use this display name rather than the file name.
    missing.displayName = L"shown name.zip";
    CRecordingListener listener(
        {Item(L"/dt/ok.bin", dir.Path(), L"ok.bin"), missing, Item(L"/dt/after.bin", dir.Path(), L"after.bin")});
    RunThread(listener);
    ASSERT_EQ(std::vector<std::string>{"error"}, listener.endings);
    EXPECT_EQ(L"Failed to download file : shown name.zip", listener.errorText);
    EXPECT_FALSE(FileExists(dir.File(L"gone.bin.zip")));
    EXPECT_FALSE(FileExists(dir.File(L"after.bin")));
    EXPECT_EQ(std::string::npos, Requests().find("/dt/after.bin"));
}

TEST(DownloadThreadTest, CancellingWithinAFileOrBeforeItStopsWithoutAnError) {
    Publish(L"dt/slow.bin", NoiseBytes(80000, 4));
    // The 80000 bytes come in 4000-byte chunks with a delay, so cancelling after the second report
    // happens well before the file is done.
    SetFaults(R"({"/dt/slow.bin": {"throttle": {"chunk": 4000, "delay": 0.05}}})");
    CTempDir dir(L"dt");
    CRecordingListener within({Item(L"/dt/slow.bin", dir.Path(), L"slow.bin"), Item(L"/dt/ok.bin", dir.Path(), L"ok.bin")},
                              2);
    RunThread(within);
    EXPECT_EQ(std::vector<std::string>{"stopped"}, within.endings);
    // Exactly two reports: once cancelled, no further progress reaches the listener.
    EXPECT_EQ(2u, within.progress.size());
    // The partly fetched file is removed and the next item is never written.
    EXPECT_FALSE(FileExists(dir.File(L"slow.bin")));
    EXPECT_FALSE(FileExists(dir.File(L"ok.bin")));
    SetFaults("{}");

    CRecordingListener before({Item(L"/dt/ok.bin", dir.Path(), L"ok.bin")});
    // When cancelled before starting, the thread stops without a single progress report.
    before.cancelled = true;
    RunThread(before);
    EXPECT_EQ(std::vector<std::string>{"stopped"}, before.endings);
    EXPECT_TRUE(before.progress.empty());
    EXPECT_FALSE(FileExists(dir.File(L"ok.bin")));
}

TEST(DownloadThreadTest, CancellingWhileTheServerIsSilentStopsAtOnce) {
    Publish(L"dt/silent.bin", NoiseBytes(40000, 6));
    // The server goes silent for 8 seconds after 1000 bytes. The listener cancels on the 1000-byte
    // report, and an elapsed time under 3000 ms shows the thread does not wait out the stall.
    SetFaults(R"({"/dt/silent.bin": {"stall": {"after": 1000, "seconds": 8}}})");
    CTempDir dir(L"dt");
    CRecordingListener listener({Item(L"/dt/silent.bin", dir.Path(), L"silent.bin"), Item(L"/dt/ok.bin", dir.Path(), L"ok.bin")});
    listener.cancelAtDone = 1000;
    const DWORD start = ::GetTickCount();
    RunThread(listener);
    // Unsigned subtraction keeps the difference right even if the tick count wraps.
    const DWORD elapsed = ::GetTickCount() - start;
    SetFaults("{}");
    EXPECT_EQ(std::vector<std::string>{"stopped"}, listener.endings);
    EXPECT_LT(elapsed, 3000u);
    ASSERT_FALSE(listener.progress.empty());
    EXPECT_EQ(1000u, listener.progress.back().done);
    EXPECT_FALSE(FileExists(dir.File(L"silent.bin")));
    // No leftover partial file either.
    EXPECT_FALSE(FileExists(dir.File(L"silent.bin.part")));
    EXPECT_FALSE(FileExists(dir.File(L"ok.bin")));
}

// An empty list still ends with exactly one completion.
TEST(DownloadThreadTest, AnEmptyListCompletesAtOnce) {
    CRecordingListener listener({});
    RunThread(listener);
    EXPECT_EQ(std::vector<std::string>{"complete"}, listener.endings);
}

// Values below 1024 print as plain integers; larger ones get two decimals in KB, MB or GB. 1048575
// is 1023.999 KB, which rounds to "1024.00KB" instead of moving up to MB.
TEST(DownloadThreadTest, SizeTexts) {
    struct Case {
        unsigned long value;
        const wchar_t* text;
    } cases[] = {{0, L"0"},           {1023, L"1023"},           {1024, L"1.00KB"},
                 {1536, L"1.50KB"},   {3 * 1048576ul, L"3.00MB"}, {1073741824ul, L"1.00GB"},
                 {1048575, L"1024.00KB"}};
    for (const Case& c : cases) EXPECT_EQ(c.text, CDownloadStatusCallback::FormatSize(c.value)) << c.value;
}

TEST(DownloadStatusCallbackTest, CoalescedReportsStillGiveTheFirstTheLastAndOneHeldDuringAPause) {
    CRecordingListener owner({});
    const CDownloadItem item(L"http://h/x/a.zip", L"C:\\dl", L"a.zip", L"a.zip");
    // Length not announced: the first report goes out at once; a later one
    // that comes too soon is given when the data pauses (the transfer then
    // only asks whether it is cancelled), and the last one at the end.
    CDownloadStatusCallback unknown(&owner, item, 1, 2);
    // A total of 0 means the length was not announced.
    EXPECT_TRUE(unknown.OnHttpProgress(0, 0));
    ASSERT_EQ(1u, owner.progress.size());
    EXPECT_EQ(L"C:\\dl\\a.zip", owner.progress[0].path);
    EXPECT_TRUE(unknown.OnHttpProgress(500, 0));
    const DWORD start = ::GetTickCount();
    // Polls for up to 5 seconds. The held report is delivered from within IsCancelled during the
    // pause, and each call must still report not cancelled.
    while (owner.progress.back().done != 500 && ::GetTickCount() - start < 5000) {
        EXPECT_FALSE(unknown.IsCancelled());
        ::Sleep(5);
    }
    EXPECT_EQ(500u, owner.progress.back().done) << "a report held back was never given during the pause";
    EXPECT_TRUE(unknown.OnHttpProgress(800, 0));
    // Finish gives out the last report that was held back.
    unknown.Finish();
    EXPECT_EQ(800u, owner.progress.back().done);
    const size_t given = owner.progress.size();
    unknown.Finish();
    EXPECT_EQ(given, owner.progress.size()) << "nothing is given twice";

    // Length announced: the report with all bytes always goes out at once.
    CDownloadStatusCallback known(&owner, item, 2, 2);
    // With total 1000 known, the 1000-byte report goes out even though it follows the 400 one at
    // once.
    EXPECT_TRUE(known.OnHttpProgress(0, 1000));
    EXPECT_TRUE(known.OnHttpProgress(400, 1000));
    EXPECT_TRUE(known.OnHttpProgress(1000, 1000));
    EXPECT_EQ(1000u, owner.progress.back().done);
    EXPECT_EQ(2, owner.progress.back().number);

    // Cancelled: no report gets through any more, not even one held back.
    CDownloadStatusCallback cancelled(&owner, item, 1, 1);
    EXPECT_TRUE(cancelled.OnHttpProgress(0, 1000));
    EXPECT_TRUE(cancelled.OnHttpProgress(10, 1000));
    owner.cancelled = true;
    const size_t before = owner.progress.size();
    EXPECT_TRUE(cancelled.IsCancelled());
    // Once cancelled, OnHttpProgress returns false, so the transfer is aborted; IsAborted then
    // reads true and Finish delivers nothing.
    EXPECT_FALSE(cancelled.OnHttpProgress(20, 1000));
    EXPECT_TRUE(cancelled.IsAborted());
    cancelled.Finish();
    EXPECT_EQ(before, owner.progress.size());
}

TEST(UrlDownloaderTest, NamesTheTargetAndThrowsTheFailureCode) {
    CTempDir dir(L"url");
    // The folder and name are joined with a backslash unless the folder already ends in a
    // separator. An empty name falls back to the last URL segment, and an empty folder yields the
    // bare name.
    EXPECT_EQ(L"C:\\a\\b.zip", CUrlDownloader::TargetPath(CDownloadItem(L"http://h/x/y.zip", L"C:\\a", L"b.zip", L"")));
    EXPECT_EQ(L"C:\\a\\y.zip", CUrlDownloader::TargetPath(CDownloadItem(L"http://h/x/y.zip", L"C:\\a\\", L"", L"")));
    EXPECT_EQ(L"C:/a/y.zip", CUrlDownloader::TargetPath(CDownloadItem(L"http://h/x/y.zip", L"C:/a/", L"", L"")));
    EXPECT_EQ(L"y.zip", CUrlDownloader::TargetPath(CDownloadItem(L"http://h/x/y.zip", L"", L"", L"")));

    Publish(L"url/file.txt", "content");
    const std::wstring folder = dir.Path() + L"\\made\\for\\it";
    // A null callback is accepted, and missing folders are created.
    CUrlDownloader::Download(CDownloadItem(ServerBaseUrl() + L"/url/file.txt", folder, L"", L""), nullptr);
    EXPECT_EQ("content", ReadFileBytes(folder + L"\\file.txt"));
    try {
        CUrlDownloader::Download(CDownloadItem(ServerBaseUrl() + L"/url/none.txt", folder, L"", L""), nullptr);
        FAIL() << "a 404 must throw";
    } catch (HRESULT hr) {
        EXPECT_EQ(INET_E_RESOURCE_NOT_FOUND, hr);
    }
    EXPECT_FALSE(FileExists(folder + L"\\none.txt"));
}

TEST(DownloadEventTest, PostDeliversTheEventAndAFailedPostFreesIt) {
    class CQueue : public bcl::CThread {
    public:
        CScopedKernelHandle ready{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
        CDownloadEvent* received = nullptr;

    protected:
        // PeekMessageW makes the thread create its message queue before ready is signalled, so a
        // post made after ready cannot be lost.
        DWORD Run() override {
            MSG msg;
            ::PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
            ::SetEvent(ready.Get());
            // Only the first message is taken. The event pointer travels in wParam and passes to
            // the receiver, which is why the test deletes it.
            if (::GetMessageW(&msg, nullptr, 0, 0) > 0 && msg.message == CDownloadEvent::kMessage) {
                received = reinterpret_cast<CDownloadEvent*>(msg.wParam);
            }
            return 0;
        }
    } queue;
    // Posting to a thread that has not started fails and returns false; the test keeps no pointer
    // to that event.
    EXPECT_FALSE(CDownloadEvent::Post(queue, CDownloadEvent::MakeError(L"never started")));
    queue.Start();
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(queue.ready.Get(), 10000));
    ASSERT_TRUE(CDownloadEvent::Post(queue, CDownloadEvent::MakeProgress(L"p", 1, 2, 3, 4, L"1", L"2")));
    // Waits for the thread to exit after its one message, so received is set before it is read.
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(queue.GetHandle(), 10000));
    ASSERT_NE(nullptr, queue.received);
    EXPECT_EQ(CDownloadEvent::kProgress, queue.received->type);
    EXPECT_EQ(L"p", queue.received->filePath);
    // The fourth MakeProgress argument is the item number, matching the OnProgress order.
    EXPECT_EQ(3, queue.received->number);
    delete queue.received;
}
