/*
 * Plays the script's listener calls from one worker thread per Search, Update or Install, in the
 * order an agent reports them, and notes each call in the shared record. Each of these calls first
 * joins the previous worker, so at most one worker runs. m_reporting is true while a worker has
 * still to send its final report, and the destructor flags a deletion made during that span. Both
 * cancel calls set one manual-reset event that waiting workers observe.
 */
#include "TestAgent.h"

#include <functional>

#include "base/core/Exception.h"

CTestAgent::CTestAgent(const TestAgentScript& script, TestAgentRecord& record)
    : m_script(script), m_record(record), m_cancel(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    ++m_record.agents;
}

CTestAgent::~CTestAgent() {
    // This is checked before Join, because deleting the agent while a worker has not yet sent its
    // end report is what the record must expose.
    if (m_reporting) m_record.deletedWhileReporting = true;
    Join();
    ::CloseHandle(m_cancel);
    m_record.deleted = true;
}

void CTestAgent::Join() {
    if (m_worker.joinable()) m_worker.join();
}

void CTestAgent::Initialize() {
    m_record.Add(L"Initialize");
    if (!m_script.initError.empty())
        throw bcl::common::exception::CException(L"CTestAgent::Initialize", m_script.initError);
}

bool CTestAgent::Search(IAgentSearchListener* listener) {
    m_record.Add(L"Search");
    // Joining first keeps m_worker from being assigned while it is still joinable, which would
    // terminate the program.
    Join();
    m_reporting = true;
    m_worker = std::thread([this, listener] {
        listener->OnStatus(L"업데이트 항목 검색중...");
        if (!m_script.searchError.empty()) {
            // m_reporting drops before the final report, so a listener that deletes the agent
            // inside OnError or OnSearchComplete does not count as deleting while reporting.
            m_reporting = false;
            listener->OnError(m_script.searchError);
            return;
        }
        if (m_script.holdSearch) ::WaitForSingleObject(m_script.holdSearch, 30000);
        m_list = m_script.items;
        m_reporting = false;
        listener->OnSearchComplete();
        if (m_script.afterSearch) m_script.afterSearch();
    });
    return true;
}

void CTestAgent::Stop(std::function<void()> report) {
    if (m_script.holdStop) ::WaitForSingleObject(m_script.holdStop, 30000);
    m_reporting = false;
    report();
}

bool CTestAgent::Update(IAgentUpdateListener* listener) {
    m_record.Add(L"Update");
    Join();
    m_reporting = true;
    m_worker = std::thread([this, listener] {
        // 0xFFFFFFFF marks the total as unset: with two items and no scripted total, the progress
        // reports read 1 of 2 and then 2 of 2.
        const DWORD total = m_script.total != 0xFFFFFFFF ? m_script.total : static_cast<DWORD>(m_list.size());
        if (m_script.backup) {
            if (m_script.askSkipBackup) {
                const bool skip = listener->OnAskSkipBackup(nullptr);
                m_record.askAnswer = skip;
                m_record.Add(skip ? L"AskSkipBackup:yes" : L"AskSkipBackup:no");
                // A "no" ends the update with a download error, reported after m_reporting has
                // cleared.
                if (!skip) {
                    m_reporting = false;
                    listener->OnDownloadError(L"disk space");
                    return;
                }
            }
            listener->OnDownloadEvent(1000, L"데이터베이스를 백업합니다");
            if (m_script.duringBackup) m_script.duringBackup();
            m_record.Add(L"BackupDatabase");
            if (m_script.log) m_script.log->Write(200, L"engine: database backed up");
            listener->OnDownloadEvent(1001, L"데이터베이스를 백업완료");
        }
        DWORD index = 0;
        for (const UPDATE_ITEM_RECORD& item : m_list) {
            ++index;
            const std::wstring file =
                index == 1 && !m_script.fileWithPercent.empty() ? m_script.fileWithPercent : item.Name;
            listener->OnDownloadProgress(L"Client", item.LPath, file, total, index, 50);
            if (index == 1 && m_script.holdDownload) {
                m_record.Add(L"DownloadHeld");
                ::WaitForSingleObject(m_script.holdDownload, 30000);
            }
            if (m_script.waitForCancel) {
                m_record.Add(L"WaitingForCancel");
                // If the wait times out, the loop goes on to the 100% report and the download
                // completes.
                if (::WaitForSingleObject(m_cancel, 30000) == WAIT_OBJECT_0) {
                    Stop([listener] { listener->OnDownloadStopped(); });
                    return;
                }
            }
            listener->OnDownloadProgress(L"Client", item.LPath, file, total, index, 100);
        }
        m_reporting = false;
        listener->OnDownloadComplete();
    });
    return true;
}

void CTestAgent::CancelUpdate() {
    m_record.Add(L"CancelUpdate");
    ::SetEvent(m_cancel);
}

bool CTestAgent::Install(IAgentInstallListener* listener) {
    m_record.Add(L"Install");
    // A refused install starts no worker and returns false before the Join.
    if (m_script.refuseInstall) return false;
    Join();
    m_reporting = true;
    m_worker = std::thread([this, listener] {
        const DWORD total = m_script.total != 0xFFFFFFFF ? m_script.total : static_cast<DWORD>(m_list.size());
        DWORD index = 0;
        for (const UPDATE_ITEM_RECORD& item : m_list) {
            ++index;
            if (m_script.log) m_script.log->Write(200, std::wstring(L"engine: installed ") + item.LPath + L"\\" + item.Name);
            listener->OnInstallProgress(item.Type, item.LPath, item.Name, total, index, 100);
            // The cancel wait comes only after the first item's report, so one item shows as
            // installed before the stop.
            if (index == 1 && m_script.waitForCancelInstall) {
                m_record.Add(L"InstallWaitingForCancel");
                if (::WaitForSingleObject(m_cancel, 30000) == WAIT_OBJECT_0) {
                    Stop([listener] { listener->OnInstallStopped(); });
                    return;
                }
            }
        }
        if (m_script.holdInstallEnd) {
            m_record.Add(L"InstallHeld");
            ::WaitForSingleObject(m_script.holdInstallEnd, 30000);
        }
        m_reporting = false;
        listener->OnInstallComplete();
    });
    return true;
}

void CTestAgent::CancelInstall() {
    m_record.Add(L"CancelInstall");
    ::SetEvent(m_cancel);
}
