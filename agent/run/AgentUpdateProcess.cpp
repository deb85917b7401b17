/*
 * Runs an update on a worker thread and then follows it through the engine's reports. The worker
 * picks the client/server or web flow from the connection type, checks the update state, takes the
 * database lock, backs up when due, and either finishes or hands off to the engine's script or
 * file download with this object as listener. The engine's callbacks chain the later stages and
 * give the shell's listener one end report. m_cancel is checked between stages, and m_startGuard
 * orders it against each engine start. m_index and m_lastFileNumber count items across all stages
 * for the progress reports.
 */
#include "agent/run/AgentUpdateProcess.h"

#include "agent/accessors/IUpdateDBAccessor.h"
#include "agent/accessors/IUpdateWSAccessor.h"
#include "agent/run/UpdateAgent.h"
#include "base/db/ADOException.h"
#include "base/core/ComPtr.h"
#include "base/core/Exception.h"
#include "base/core/PathFunctions.h"
#include "base/core/RegistryFunctions.h"
#include "base/core/ScopedLock.h"
#include "engine/files/IUpdateManager.h"

using bcl::common::exception::CException;
using bcl::database::access::ado::CADOException;

namespace {

// Source name passed to every CException raised by this file's stages.
const wchar_t kSource[] = L"CAgentUpdateProcess::UpdateProcess";
// Raised when a backup is due, the server lacks room for it, and the listener did not agree to
// skip it.
const wchar_t kNoDiskSpace[] =
    L"데이터베이스 서버에 데이터를 백업하기 위한 하드디스크 용량이 부족합니다. 용량을 확보한 후 다시 시도하여 "
    L"주시기 바랍니다.";

// Ends the update thread's run quietly when a cancel was seen between stages.
struct CCancelled {};

}  // namespace

void CAgentUpdateProcess::WaitForEnd() {
    // Waiting on its own handle from the worker would never be signalled and would only use up the
    // 60-second limit. After the limit this returns even though the thread is still running.
    if (IsNone() || ::GetCurrentThreadId() == GetThreadId()) return;
    ::WaitForSingleObject(GetHandle(), 60000);
}

// The mode is read again at every call: "CS" means client/server, and any other value means web
// mode.
bool CAgentUpdateProcess::IsClientServer() const { return GetLastConType() == L"CS"; }

bool CAgentUpdateProcess::Start(IAgentUpdateListener* listener) {
    m_listener = listener;
    // GetUpdateList rebuilds the combined list, so the total counts database, web and client items
    // together. For example, 3 + 2 + 5 gives 10.
    m_total = static_cast<DWORD>(m_agent->GetUpdateList().size());
    m_index = 0;
    m_lastFileNumber = 0;
    // Cleared before the new thread starts, so a cancel from the previous run does not stop this
    // one.
    m_cancel = false;
    // Until the multi-lang stage begins, Cancel and ScriptCleanUp work on the "X" script manager.
    m_agent->SetMultiLangRunning(false);
    // A previous run's thread is waited for and its handle closed before the object's thread is
    // started again.
    WaitForEnd();
    Close();
    bcl::CThread::Start();
    return true;
}

DWORD CAgentUpdateProcess::Run() {
    // The CComInit object lives for the whole UpdateProcess call. That call reports its own
    // outcome, so the exit code is always 0.
    CComInit com;
    UpdateProcess();
    return 0;
}

void CAgentUpdateProcess::Cancel() {
    // The release of the lock is left to the thread that ends the run (this
    // worker or the engine's stopped report): the database accessor is used
    // by one thread at a time.
    bcl::CScopedLock guard(m_startGuard);
    // Set under m_startGuard, so an engine start running at this moment has either already seen
    // the flag or has started, and the Cancel calls below reach it.
    m_cancel = true;
    // Only client/server mode with database items runs a script manager. In web mode the service's
    // blocking fetches stop at DownloadWebItems' cancel checks.
    if (IsClientServer() && !m_agent->GetDatabaseList().empty()) {
        IUpdateScriptManager* manager = m_agent->HasMultiLangScripts() && m_agent->IsMultiLangRunning()
                                            ? m_agent->GetMultiLangScriptManager()
                                            : m_agent->GetScriptManager();
        if (manager) manager->Cancel();
    }
    // The file download is cancelled only when client items exist, which is the only case that
    // starts one.
    if (!m_agent->GetClientList().empty() && m_agent->GetUpdateManager()) m_agent->GetUpdateManager()->CancelDownload();
}

void CAgentUpdateProcess::UpdateProcess() {
    const bool clientServer = IsClientServer();
    std::wstring error;
    try {
        if (clientServer) {
            UpdateProcessCS();
        } else {
            UpdateProcessWeb();
        }
        // A normal return means the run either reported its end or handed off to the engine, whose
        // callbacks report it.
        return;
    } catch (const CCancelled&) {
        if (clientServer) {
            // In client/server mode a cancel seen here can only have come before any engine start,
            // so only the database lock is at stake.
            m_agent->ReleaseLock(AGENT_LOCK_DB);
        } else {
            // StopWebPart also clears the web service's database files and the WS lock, and it
            // reports the stop itself.
            StopWebPart();
            return;
        }
        if (m_listener) m_listener->OnDownloadStopped();
        return;
    } catch (const CADOException& e) {
        error = e.GetDescription();
    } catch (const CException& e) {
        error = e.GetMessage();
    } catch (...) {
        error = L"파일 다운로드중 에러 발생(알수없는 에러)";
    }
    // Only the locks this run took are released, before the report.
    m_agent->ReleaseLock(AGENT_LOCK_DB);
    if (!clientServer) m_agent->ReleaseLock(AGENT_LOCK_WS);
    if (m_listener) m_listener->OnDownloadError(error);
}

// Client/server flow. The holder is this machine's address, and the run is refused when
// GetUpdateState reports the DB lock as taken. Database items go first and the file download
// follows from OnScriptDownloadComplete; with only client items, the file download starts
// directly.
void CAgentUpdateProcess::UpdateProcessCS() {
    IUpdateDBAccessor* db = m_agent->GetUpdateDBAccessor();
    const std::wstring holder = m_agent->GetLocalIPAddress();
    if (db->GetUpdateState(L"DB", holder)) throw CException(kSource, L"다른 사용자가 업데이트중입니다.");
    if (Cancelled()) throw CCancelled();
    if (!m_agent->GetDatabaseList().empty()) {
        // Taken before the backup, so no other holder can start an update while the database is
        // being backed up.
        m_agent->TakeLock(AGENT_LOCK_DB);
        BackupWhenDue();
        if (m_agent->HasScripts()) {
            StartScriptDownload(m_agent->GetScriptManager());
        } else {
            // With no "X" scripts only the multi-lang set runs. Marking it running points Cancel
            // and cleanup at that manager and stops OnScriptDownloadComplete from starting it a
            // second time.
            m_agent->SetMultiLangRunning(true);
            StartScriptDownload(m_agent->GetMultiLangScriptManager());
        }
    } else if (!m_agent->GetClientList().empty()) {
        StartFileDownload();
    }
}

void CAgentUpdateProcess::BackupWhenDue() {
    const bool clientServer = IsClientServer();
    IUpdateDBAccessor* db = m_agent->GetUpdateDBAccessor();
    IUpdateWSAccessor* ws = m_agent->GetUpdateWSAccessor();
    // The interval in minutes, 60 unless the shell set another, is handed to the accessor, which
    // decides whether the last backup is old enough.
    const DWORD minutes = m_agent->GetBackupInterval().Get();
    const bool due = clientServer ? db->IsEnableBackupDatabase(m_agent->GetDatabaseName(), static_cast<int>(minutes))
                                  : ws->IsEnableBackupDatabase(minutes);
    // Each accessor exchange blocks, so a cancel is checked after every one of them.
    if (Cancelled()) throw CCancelled();
    if (!due) return;
    const bool space = clientServer ? db->IsEnoughDiskSpace() : ws->CheckFreeSpaceDatabase();
    if (!space) {
        // A null listener means no, so the update ends here.
        if (m_listener && m_listener->OnAskSkipBackup(nullptr)) return;
        // Released before raising. The later ReleaseLock in UpdateProcess does nothing, because
        // the flag is already cleared.
        m_agent->ReleaseLock(AGENT_LOCK_DB);
        throw CException(kSource, kNoDiskSpace);
    }
    if (Cancelled()) throw CCancelled();
    if (m_listener) m_listener->OnDownloadEvent(AGENT_EVENT_BACKUP_START, L"데이터베이스를 백업합니다");
    if (clientServer) {
        db->BackupDatabase(m_agent->GetDatabaseName());
    } else {
        ws->BackupDatabase();
    }
    if (m_listener) m_listener->OnDownloadEvent(AGENT_EVENT_BACKUP_END, L"데이터베이스를 백업완료");
    if (Cancelled()) throw CCancelled();
}

// Web flow. The customer's web service fetches the database items and then the web items itself,
// one blocking call each. The engine then downloads the client files, or the run completes when
// there are none.
void CAgentUpdateProcess::UpdateProcessWeb() {
    IUpdateWSAccessor* ws = m_agent->GetUpdateWSAccessor();
    const std::wstring holder = m_agent->GetLocalIPAddress();
    if (ws->GetUpdateState(holder)) {
        throw CException(kSource,
                         L"다른 사용자가 데이터베이스를 업데이트중입니다. 잠시후에 다시 시도하여 주시기 바랍니다.");
    }
    if (Cancelled()) throw CCancelled();
    if (!m_agent->GetDatabaseList().empty()) {
        m_agent->TakeLock(AGENT_LOCK_DB);
        BackupWhenDue();
        DownloadWebItems(m_agent->GetDatabaseList());
    }
    // The WS lock is taken only when there are web items and no cancel has come, so StopWebPart's
    // release of it may do nothing.
    if (!m_agent->GetWebList().empty() && !Cancelled()) {
        m_agent->TakeLock(AGENT_LOCK_WS);
        DownloadWebItems(m_agent->GetWebList());
    }
    // DownloadWebItems only returns on a cancel; this check turns that into the CCancelled path.
    if (Cancelled()) throw CCancelled();
    // The web part is done; its locks stay held for the installation.
    if (!m_agent->GetClientList().empty()) {
        StartFileDownload();
    } else if (m_listener) {
        m_listener->OnDownloadComplete();
    }
}

void CAgentUpdateProcess::StopWebPart() {
    // Still holding the database lock means the service fetched database files for this run, so
    // those files are cleared as well.
    if (m_agent->HoldsLock(AGENT_LOCK_DB)) {
        m_agent->ReleaseLock(AGENT_LOCK_DB);
        m_agent->ClearServiceFiles();
    }
    m_agent->ReleaseLock(AGENT_LOCK_WS);
    if (m_listener) m_listener->OnDownloadStopped();
}

void CAgentUpdateProcess::DownloadWebItems(const std::vector<UPDATE_ITEM_RECORD>& items) {
    if (Cancelled()) return;
    IUpdateWSAccessor* ws = m_agent->GetUpdateWSAccessor();
    // Each item is reported at 100 percent only after its download returns. m_index runs on across
    // both lists, so 2 database items and 3 web items give 1 to 5.
    for (const UPDATE_ITEM_RECORD& item : items) {
        ws->DownloadFile(item.Type, item.RPath, item.LPath);
        ++m_index;
        if (m_listener) m_listener->OnDownloadProgress(item.Type, item.LPath, item.Name, m_total, m_index, 100);
        if (Cancelled()) return;
    }
}

bool CAgentUpdateProcess::StartScriptDownload(IUpdateScriptManager* manager) {
    // Holding m_startGuard here means a Cancel either comes first, which raises CCancelled, or
    // comes after the start, when manager->Cancel reaches the running download.
    bcl::CScopedLock guard(m_startGuard);
    if (Cancelled()) throw CCancelled();
    // A null manager or a refused start raises, with the manager's message or the generic text. On
    // success this returns true.
    if (!manager || !manager->StartDownload(this)) {
        const std::wstring text = manager ? manager->GetErrorMessage() : std::wstring();
        throw CException(kSource, text.empty() ? L"파일 다운로드중 에러 발생(알수없는 에러)" : text);
    }
    return true;
}

bool CAgentUpdateProcess::StartFileDownload() {
    bcl::CScopedLock guard(m_startGuard);
    if (Cancelled()) throw CCancelled();
    // Not checked for null: CreateUpdateManager raises during Initialize when it cannot make one.
    IUpdateManager* manager = m_agent->GetUpdateManager();
    if (!manager->StartDownload(this, false)) {
        const std::wstring text = manager->GetLastErrorText();
        throw CException(kSource, text.empty() ? L"파일 다운로드중 에러 발생(알수없는 에러)" : text);
    }
    return true;
}

void CAgentUpdateProcess::Progress(const wchar_t* kind, const std::wstring& path, DWORD done, DWORD total,
                                   int number) {
    // The engine reports each file many times under the same number, so m_index advances only when
    // the number changes and counts files, not reports.
    if (number != m_lastFileNumber) {
        m_lastFileNumber = number;
        ++m_index;
    }
    // For example, done 512 of total 2048 gives 25. A total of 0 gives 0 instead of dividing by
    // zero.
    const int percent = total == 0 ? 0 : static_cast<int>(static_cast<double>(done) * 100.0 / total);
    if (m_listener)
        m_listener->OnDownloadProgress(kind, ExtractFolder(path), GetFileNameFromPath(path), m_total, m_index,
                                       percent);
}

void CAgentUpdateProcess::OnScriptDownloadProgress(const std::wstring& path, DWORD done, DWORD total, int number,
                                                   int, const std::wstring&, const std::wstring&) {
    Progress(L"DB", path, done, total, number);
}

void CAgentUpdateProcess::ScriptCleanUp() {
    // Clears the temporary folder of the script manager that ran last. The multi-lang flag is
    // reset only on that path.
    if (m_agent->HasMultiLangScripts() && m_agent->IsMultiLangRunning()) {
        if (m_agent->GetMultiLangScriptManager()) m_agent->GetMultiLangScriptManager()->ClearTempFolder();
        m_agent->SetMultiLangRunning(false);
    } else if (m_agent->GetScriptManager()) {
        m_agent->GetScriptManager()->ClearTempFolder();
    }
}

// The engine's reports run on its message thread: an exception must not leave them.
void CAgentUpdateProcess::OnScriptDownloadComplete() {
    try {
        // After the "X" scripts, the multi-lang scripts run if they exist and have not run yet.
        // The file number is reset so their first file is counted.
        if (m_agent->HasMultiLangScripts() && !m_agent->IsMultiLangRunning()) {
            m_lastFileNumber = 0;
            m_agent->SetMultiLangRunning(true);
            StartScriptDownload(m_agent->GetMultiLangScriptManager());
            return;
        }
        m_agent->SetMultiLangRunning(false);
        if (!m_agent->GetClientList().empty()) {
            m_lastFileNumber = 0;
            StartFileDownload();
        } else {
            // The completion report is made under m_startGuard, so a cancel that came before it
            // turns the ending into a stopped report.
            bcl::CScopedLock guard(m_startGuard);
            if (Cancelled()) throw CCancelled();
            if (m_listener) m_listener->OnDownloadComplete();
        }
    } catch (const CCancelled&) {
        ScriptCleanUp();
        m_agent->ReleaseLock(AGENT_LOCK_DB);
        if (m_listener) m_listener->OnDownloadStopped();
    } catch (const CException& e) {
        // Failures to start the next stage go through OnScriptDownloadError, which releases the
        // lock, cleans up and reports the error.
        OnScriptDownloadError(e.GetMessage());
    } catch (...) {
        OnScriptDownloadError(L"파일 다운로드중 에러 발생(알수없는 에러)");
    }
}

void CAgentUpdateProcess::OnScriptDownloadError(const std::wstring& text) {
    // The lock is released before the report, so the shell is told only after the lock has gone
    // back.
    m_agent->ReleaseLock(AGENT_LOCK_DB);
    ScriptCleanUp();
    if (m_listener) m_listener->OnDownloadError(text);
}

void CAgentUpdateProcess::OnScriptDownloadStopped() {
    m_agent->ReleaseLock(AGENT_LOCK_DB);
    ScriptCleanUp();
    if (m_listener) m_listener->OnDownloadStopped();
}

void CAgentUpdateProcess::OnFileDownloadProgress(const std::wstring& path, DWORD done, DWORD total, int number, int,
                                                 const std::wstring&, const std::wstring&) {
    Progress(L"Client", path, done, total, number);
}

void CAgentUpdateProcess::OnFileDownloadComplete() {
    // No lock is released here. The installation follows, and the agent's deletion releases
    // whatever is still held.
    m_agent->SetMultiLangRunning(false);
    if (m_listener) m_listener->OnDownloadComplete();
}

void CAgentUpdateProcess::OnFileDownloadError(const std::wstring& text) {
    // Files already downloaded by the engine are deleted on error. The locks stay for the agent's
    // deletion.
    m_agent->GetUpdateManager()->DeleteDownloadedFiles();
    if (m_listener) m_listener->OnDownloadError(text);
}

void CAgentUpdateProcess::OnFileDownloadStopped() {
    if (IsClientServer()) {
        // In client/server mode only a run with database items took the DB lock and ran scripts.
        if (!m_agent->GetDatabaseList().empty()) {
            ScriptCleanUp();
            m_agent->ReleaseLock(AGENT_LOCK_DB);
        }
    } else {
        // In web mode the service files are cleared only while the DB lock is still held. Both
        // releases do nothing for a lock that is not held.
        if (m_agent->HoldsLock(AGENT_LOCK_DB)) m_agent->ClearServiceFiles();
        m_agent->ReleaseLock(AGENT_LOCK_DB);
        m_agent->ReleaseLock(AGENT_LOCK_WS);
    }
    m_agent->GetUpdateManager()->DeleteDownloadedFiles();
    if (m_listener) m_listener->OnDownloadStopped();
}
