#include <gtest/gtest.h>
#include <urlmon.h>
#include <wininet.h>

#include <vector>

#include "EngineTestSupport.h"
#include "TestSupport.h"
#include "base/core/ScopedHandle.h"
#include "engine/transfer/HttpDownloader.h"
#include "engine/transfer/HttpTransfer.h"
#include "engine/transfer/TransferThreadPool.h"

using namespace enginetest;
using testsupport::CTempDir;
using testsupport::FileExists;
using testsupport::ReadFileBytes;
using testsupport::ServerBaseUrl;

namespace {

// Records every report; asks to stop after a given number of reports.
class CRecordingProgress : public IHttpDownloadProgress {
public:
    explicit CRecordingProgress(size_t stopAfter = 0) : m_stopAfter(stopAfter) {}
    bool OnHttpProgress(ULONGLONG done, ULONGLONG total) override {
        reports.push_back({done, total});
        return m_stopAfter == 0 || reports.size() < m_stopAfter;
    }
    std::vector<std::pair<ULONGLONG, ULONGLONG>> reports;

private:
    size_t m_stopAfter;
};

// Says "go on" at every report but is cancelled once cancelAt bytes came
// (at once with 0), so that only the question asked while no data arrives
// can end the transfer. Counts how often it was asked.
class CCancellingProgress : public IHttpDownloadProgress {
public:
    explicit CCancellingProgress(ULONGLONG cancelAt, bool cancels = true) : m_cancelAt(cancelAt), m_cancels(cancels) {}
    bool OnHttpProgress(ULONGLONG done, ULONGLONG) override {
        reports.push_back(done);
        return true;
    }
    bool IsCancelled() override {
        ++questions;
        const bool reached = reports.empty() ? m_cancelAt == 0 : reports.back() >= m_cancelAt;
        return m_cancels && reached;
    }
    std::vector<ULONGLONG> reports;
    int questions = 0;

private:
    ULONGLONG m_cancelAt;
    bool m_cancels;
};

std::wstring Url(const std::wstring& path) { return ServerBaseUrl() + path; }

}  // namespace

TEST(HttpDownloaderTest, FetchesTheBodyAndReportsGrowingProgressUpToTheLength) {
    const std::string body = NoiseBytes(150000, 7);
    Publish(L"dl/body.bin", body);
    CTempDir dir(L"http");
    CRecordingProgress progress;
    CHttpDownloader downloader;
    ASSERT_EQ(S_OK, downloader.Download(Url(L"/dl/body.bin"), dir.File(L"body.bin"), &progress));
    EXPECT_EQ(200u, downloader.GetHttpStatus());
    EXPECT_EQ(body, ReadFileBytes(dir.File(L"body.bin")));
    EXPECT_FALSE(FileExists(dir.File(L"body.bin.part")));
    ASSERT_GE(progress.reports.size(), 2u);
    EXPECT_EQ(0u, progress.reports.front().first);
    for (size_t i = 1; i < progress.reports.size(); ++i) {
        EXPECT_GE(progress.reports[i].first, progress.reports[i - 1].first);
        EXPECT_EQ(body.size(), progress.reports[i].second);
    }
    EXPECT_EQ(body.size(), progress.reports.back().first);
}

TEST(HttpDownloaderTest, FailedTransfersLeaveTheOldFileAndNoErrorPage) {
    Publish(L"dl/fault.bin", NoiseBytes(60000, 3));
    struct Case {
        const char* name;
        const char* faults;
        std::wstring path;
        HRESULT expected;
        DWORD status;
    } cases[] = {
        {"missing file", "{}", L"/dl/missing.bin", INET_E_RESOURCE_NOT_FOUND, 404},
        {"server error", R"({"/dl/fault.bin": {"status": 500}})", L"/dl/fault.bin", INET_E_DOWNLOAD_FAILURE, 500},
        {"forbidden", R"({"/dl/fault.bin": {"status": 403}})", L"/dl/fault.bin", INET_E_DOWNLOAD_FAILURE, 403},
        {"cut transfer", R"({"/dl/fault.bin": {"cut": 20000}})", L"/dl/fault.bin", INET_E_DOWNLOAD_FAILURE, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetFaults(c.faults);
        CTempDir dir(L"http");
        const std::wstring target = dir.File(L"target.bin");
        testsupport::WriteFileBytes(target, "old");
        CHttpDownloader downloader;
        EXPECT_EQ(c.expected, downloader.Download(Url(c.path), target, nullptr));
        EXPECT_EQ(c.status, downloader.GetHttpStatus());
        EXPECT_FALSE(downloader.GetErrorText().empty());
        EXPECT_EQ("old", ReadFileBytes(target));
        EXPECT_FALSE(FileExists(target + L".part"));
    }
    SetFaults("{}");
}

TEST(HttpDownloaderTest, AStallLongerThanTheTimeoutFailsAndAShorterOneIsWaitedOut) {
    const std::string body = NoiseBytes(40000, 5);
    Publish(L"dl/stall.bin", body);
    SetFaults(R"({"/dl/stall.bin": {"stall": {"after": 1000, "seconds": 3}}})");
    CTempDir dir(L"http");
    CHttpDownloader impatient;
    impatient.SetTimeout(1000);
    DWORD start = ::GetTickCount();
    HRESULT hr = impatient.Download(Url(L"/dl/stall.bin"), dir.File(L"a.bin"), nullptr);
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    EXPECT_LT(::GetTickCount() - start, 2900u);
    EXPECT_FALSE(FileExists(dir.File(L"a.bin")));

    SetFaults(R"({"/dl/stall.bin": {"stall": {"after": 1000, "seconds": 1}}})");
    CHttpDownloader patient;
    EXPECT_EQ(S_OK, patient.Download(Url(L"/dl/stall.bin"), dir.File(L"b.bin"), nullptr));
    EXPECT_EQ(body, ReadFileBytes(dir.File(L"b.bin")));
    SetFaults("{}");
}

TEST(HttpDownloaderTest, ProgressCanStopASlowTransferHalfWay) {
    Publish(L"dl/slow.bin", NoiseBytes(64000, 9));
    SetFaults(R"({"/dl/slow.bin": {"throttle": {"chunk": 4000, "delay": 0.05}}})");
    CTempDir dir(L"http");
    CRecordingProgress progress(3);
    CHttpDownloader downloader;
    EXPECT_EQ(E_ABORT, downloader.Download(Url(L"/dl/slow.bin"), dir.File(L"slow.bin"), &progress));
    ASSERT_EQ(3u, progress.reports.size());
    EXPECT_LT(progress.reports.back().first, 64000u);
    EXPECT_FALSE(FileExists(dir.File(L"slow.bin")));
    EXPECT_FALSE(FileExists(dir.File(L"slow.bin.part")));

    // Stopped half-way over an earlier copy: that copy stays as it was.
    testsupport::WriteFileBytes(dir.File(L"slow.bin"), "old");
    CRecordingProgress again(3);
    EXPECT_EQ(E_ABORT, downloader.Download(Url(L"/dl/slow.bin"), dir.File(L"slow.bin"), &again));
    EXPECT_EQ("old", ReadFileBytes(dir.File(L"slow.bin")));
    EXPECT_FALSE(FileExists(dir.File(L"slow.bin.part")));
    SetFaults("{}");
}

TEST(HttpDownloaderTest, ASlowBodyIsReportedAsItArrivesAlsoPastItsFirstQuarterMegabyte) {
    // 16 KiB every 20 ms: far too slow for the large reads of a fast body,
    // each of which would hold back its bytes until it is full.
    const std::string body = NoiseBytes(512 * 1024, 14);
    Publish(L"dl/slowlarge.bin", body);
    SetFaults(R"({"/dl/slowlarge.bin": {"throttle": {"chunk": 16384, "delay": 0.02}}})");
    CTempDir dir(L"http");
    CRecordingProgress progress;
    CHttpDownloader downloader;
    ASSERT_EQ(S_OK, downloader.Download(Url(L"/dl/slowlarge.bin"), dir.File(L"slow.bin"), &progress));
    SetFaults("{}");
    EXPECT_TRUE(ReadFileBytes(dir.File(L"slow.bin")) == body);
    size_t past = 0;
    for (const auto& report : progress.reports) {
        if (report.first > 256 * 1024 && report.first < body.size()) ++past;
    }
    // 15 pieces arrive between the first quarter megabyte and the end.
    EXPECT_GE(past, 6u) << progress.reports.size() << " reports in all";
}

TEST(HttpDownloaderTest, RefusesOtherSchemesAndReportsAnUnreachableServer) {
    CTempDir dir(L"http");
    CHttpDownloader downloader;
    EXPECT_EQ(E_INVALIDARG, downloader.Download(L"file:///c:/windows/win.ini", dir.File(L"x"), nullptr));
    EXPECT_EQ(E_INVALIDARG, downloader.Download(L"dl/body.bin", dir.File(L"x"), nullptr));
    // An https address takes the same path (here the peer speaks no TLS, so the handshake fails).
    HRESULT secure = downloader.Download(L"https://127.0.0.1:" + std::to_wstring(testsupport::ServerPort()) + L"/dl/x",
                                         dir.File(L"x"), nullptr);
    EXPECT_TRUE(FAILED(secure));
    EXPECT_NE(E_INVALIDARG, secure);
    // Port 1 on the loopback: nothing listens there.
    HRESULT hr = downloader.Download(L"http://127.0.0.1:1/x.zip", dir.File(L"x"), nullptr);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(0u, downloader.GetHttpStatus());
    EXPECT_FALSE(FileExists(dir.File(L"x")));
}

TEST(HttpDownloaderTest, BlanksAndNonAsciiNamesTravelEscaped) {
    const std::wstring name = L"a b \uC790\uB8CC.txt";
    Publish(L"dl/" + name, "escaped");
    CTempDir dir(L"http");
    CHttpDownloader downloader;
    ASSERT_EQ(S_OK, downloader.Download(Url(L"/dl/" + name), dir.File(L"out.txt"), nullptr));
    EXPECT_EQ("escaped", ReadFileBytes(dir.File(L"out.txt")));
}

TEST(HttpDownloaderTest, ACancelEndsATransferWhoseServerIsSilentAtOnce) {
    Publish(L"dl/silent.bin", NoiseBytes(50000, 11));
    struct Case {
        const char* name;
        const char* faults;
        ULONGLONG cancelAt;
        size_t reports;
    } cases[] = {
        {"silent mid-body", R"({"/dl/silent.bin": {"stall": {"after": 1000, "seconds": 8}}})", 1000, 2},
        {"silent before the answer", R"({"/dl/silent.bin": {"hold": 8}})", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetFaults(c.faults);
        CTempDir dir(L"http");
        const std::wstring target = dir.File(L"silent.bin");
        testsupport::WriteFileBytes(target, "old");
        CCancellingProgress progress(c.cancelAt);
        CHttpDownloader downloader;  // the default time-out: a minute
        const DWORD start = ::GetTickCount();
        EXPECT_EQ(E_ABORT, downloader.Download(Url(L"/dl/silent.bin"), target, &progress));
        EXPECT_LT(::GetTickCount() - start, 2000u);
        EXPECT_EQ(c.reports, progress.reports.size());
        EXPECT_GE(progress.questions, 1);
        EXPECT_EQ(L"cancelled", downloader.GetErrorText());
        EXPECT_TRUE(ReadFileBytes(target) == "old") << "the old file was replaced";
        EXPECT_FALSE(FileExists(target + L".part"));
    }
    SetFaults("{}");
}

TEST(HttpDownloaderTest, PausesAndTimeOutsAreNoCancel) {
    // A throttled body comes whole, in order, though the progress was asked between pieces.
    const std::string body = NoiseBytes(32000, 12);
    Publish(L"dl/paced.bin", body);
    SetFaults(R"({"/dl/paced.bin": {"throttle": {"chunk": 8000, "delay": 0.25}}})");
    CTempDir dir(L"http");
    CCancellingProgress patient(0, false);
    CHttpDownloader downloader;
    ASSERT_EQ(S_OK, downloader.Download(Url(L"/dl/paced.bin"), dir.File(L"paced.bin"), &patient));
    EXPECT_EQ(body, ReadFileBytes(dir.File(L"paced.bin")));
    EXPECT_GE(patient.questions, 3);
    ASSERT_FALSE(patient.reports.empty());
    EXPECT_EQ(body.size(), patient.reports.back());

    // A silence longer than the time-out stays a failure of its own, not a cancel.
    SetFaults(R"({"/dl/paced.bin": {"stall": {"after": 1000, "seconds": 3}}})");
    CCancellingProgress waiting(0, false);
    CHttpDownloader impatient;
    impatient.SetTimeout(1000);
    const DWORD start = ::GetTickCount();
    HRESULT hr = impatient.Download(Url(L"/dl/paced.bin"), dir.File(L"timeout.bin"), &waiting);
    const DWORD elapsed = ::GetTickCount() - start;
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    EXPECT_NE(E_ABORT, hr);
    EXPECT_GE(elapsed, 900u);
    EXPECT_LT(elapsed, 2900u);
    EXPECT_GE(waiting.questions, 5);
    EXPECT_FALSE(FileExists(dir.File(L"timeout.bin")));
    SetFaults("{}");
}

TEST(HttpTransferTest, OnceAbandonedTheTransferWritesNothingMoreToAnyFile) {
    // The body pauses after 1000 bytes; the waiter gives up during the pause
    // and closes its file. When the rest arrives the transfer thread must not
    // write it, neither to that file nor to a file that took over its handle.
    const std::string body = NoiseBytes(40000, 13);
    Publish(L"dl/abandoned.bin", body);
    SetFaults(R"({"/dl/abandoned.bin": {"stall": {"after": 1000, "seconds": 1}}})");
    CTempDir dir(L"http");
    const std::wstring first = dir.File(L"first.bin");
    const std::wstring second = dir.File(L"second.bin");
    HANDLE file = ::CreateFileW(first.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    HRESULT hr = E_FAIL;
    std::shared_ptr<CHttpTransfer> transfer = CHttpTransfer::Start(Url(L"/dl/abandoned.bin"), file, 60000, hr);
    ASSERT_TRUE(transfer) << std::hex << hr;
    ULONGLONG done = 0;
    const DWORD start = ::GetTickCount();
    while (done < 1000 && ::GetTickCount() - start < 10000) {
        CHttpTransfer::Step step = transfer->Next(100);
        ASSERT_NE(CHttpTransfer::kEnd, step.kind);
        if (step.kind == CHttpTransfer::kData) done = step.done;
    }
    ASSERT_EQ(1000u, done);
    transfer->Abandon();
    ::CloseHandle(file);
    CScopedFileHandle successor(
        ::CreateFileW(second.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(successor);

    // The thread lets go of the transfer when it ends, after the pause.
    std::weak_ptr<CHttpTransfer> watch = transfer;
    transfer.reset();
    const DWORD ending = ::GetTickCount();
    while (!watch.expired() && ::GetTickCount() - ending < 20000) ::Sleep(20);
    ASSERT_TRUE(watch.expired()) << "the transfer thread did not end";
    successor.Reset();
    SetFaults("{}");
    const std::string kept = ReadFileBytes(first);
    EXPECT_TRUE(kept == body.substr(0, 1000)) << kept.size() << " bytes in the abandoned file";
    EXPECT_EQ(0u, ReadFileBytes(second).size()) << "the file that took over the handle was written";
}

TEST(HttpTransferTest, TransfersShareKeptThreadsButNeverWaitForABusyOne) {
    Publish(L"dl/small.bin", NoiseBytes(3000, 14));
    Publish(L"dl/held.bin", NoiseBytes(3000, 15));
    CTempDir dir(L"http");
    CTransferThreadPool& pool = CTransferThreadPool::Instance();
    // One download after another: the thread of the first is kept for the next
    // ones (threads of earlier tests may still be there, busy or idle, and idle
    // ones may end meanwhile). A download's end reaches its caller a moment
    // before its thread is idle again: each next one starts once it is.
    auto threadIdle = [&pool] {
        const DWORD start = ::GetTickCount();
        while (pool.IdleCount() == 0 && ::GetTickCount() - start < 10000) ::Sleep(5);
        return pool.IdleCount() > 0;
    };
    CHttpDownloader first;
    ASSERT_EQ(S_OK, first.Download(Url(L"/dl/small.bin"), dir.File(L"small.bin"), nullptr));
    const int threads = pool.ThreadCount();
    EXPECT_GE(threads, 1) << "no thread was kept";
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(threadIdle()) << "download " << i;
        CHttpDownloader downloader;
        ASSERT_EQ(S_OK, downloader.Download(Url(L"/dl/small.bin"), dir.File(L"small.bin"), nullptr));
        EXPECT_LE(pool.ThreadCount(), threads) << "download " << i;
    }

    // A transfer whose server holds its answer is abandoned; the next
    // download gets a thread of its own and ends while the held one still waits.
    SetFaults(R"({"/dl/held.bin": {"hold": 8}})");
    HANDLE file = ::CreateFileW(dir.File(L"held.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    HRESULT hr = E_FAIL;
    std::shared_ptr<CHttpTransfer> held = CHttpTransfer::Start(Url(L"/dl/held.bin"), file, 60000, hr);
    ASSERT_TRUE(held) << std::hex << hr;
    EXPECT_EQ(CHttpTransfer::kNothing, held->Next(300).kind);
    held->Abandon();
    ::CloseHandle(file);
    std::weak_ptr<CHttpTransfer> watch = held;
    held.reset();
    CHttpDownloader next;
    ASSERT_EQ(S_OK, next.Download(Url(L"/dl/small.bin"), dir.File(L"next.bin"), nullptr));
    EXPECT_FALSE(watch.expired()) << "the next download waited for the held transfer";
    SetFaults("{}");

    // Idle threads end by themselves.
    const DWORD start = ::GetTickCount();
    while (pool.ThreadCount() > 0 && ::GetTickCount() - start < 30000) ::Sleep(100);
    EXPECT_EQ(0, pool.ThreadCount());
    EXPECT_TRUE(watch.expired());
}
