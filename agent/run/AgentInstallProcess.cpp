/*
 * Runs the installation that a search prepared, in one of two modes. In client/server mode Start
 * hands the first stage to the engine on the caller's thread: the regular scripts, or else the
 * multi-lang scripts, or else the client files. The engine's callbacks then chain the later
 * stages. In web mode Start launches this object's thread, whose Run installs the database and
 * web-site items through the web service and then the client files. m_running spans one run from
 * an accepted Start to EndRun. m_startGuard makes each stage start atomic against Cancel. The
 * first script error moves the run's end onto this object's thread.
 */
#include "agent/run/AgentInstallProcess.h"

#include <cwctype>

#include "agent/accessors/IUpdateDBAccessor.h"
#include "agent/accessors/IUpdateWSAccessor.h"
#include "agent/dataservice/OstraDataAccessor.h"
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

void Trace(const std::wstring& text) { ::OutputDebugStringW((text + L"\n").c_str()); }

const wchar_t kWebInstallUnknown[] = L"파일 설치중 에러(알수없는 에러 발생)";
const wchar_t kInstallRunning[] = L"설치가 이미 진행중입니다.";
// One slice of WaitForEnd's wait; the loop takes another slice only while the worker is waiting
// for a failed script runner.
const DWORD kThreadEndWaitMs = 60000;

// Ends the run as stopped when a cancel was seen before the next stage.
struct CInstallCancelled {};

// Per-character towlower, used for case-blind extension tests, e.g. ".OCX" becomes ".ocx".
std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

}  // namespace

void CAgentInstallProcess::WaitForEnd() {
    // There is nothing to wait for when no thread exists, and waiting from the worker itself would
    // never end.
    if (IsNone() || ::GetCurrentThreadId() == GetThreadId()) return;
    while (::WaitForSingleObject(GetHandle(), kThreadEndWaitMs) == WAIT_TIMEOUT && m_waitingForRunner) {
    }
}

// Any other connection type is web mode.
bool CAgentInstallProcess::IsClientServer() const { return GetLastConType() == L"CS"; }

bool CAgentInstallProcess::Start(IAgentInstallListener* listener) {
    // A second Install while one runs changes nothing of the running one.
    if (m_running.exchange(true)) {
        // The refused call leaves m_listener and the running run untouched, and it does not call
        // EndRun because the run is not its own.
        m_agent->SetExtraText(kInstallRunning);
        return false;
    }
    // This runs before the per-run state is reset; its failures are only traced and never stop the
    // install.
    ReportUpgradeStart();
    try {
        m_listener = listener;
        // Every stage counts its progress index up toward this one total.
        m_total = static_cast<DWORD>(m_agent->GetUpdateList().size());
        m_index = 0;
        m_lastFileNumber = 0;
        m_cancel = false;
        m_databaseInstallCancelled = false;
        // This must be cleared: while it is set, every script report of the run is dropped.
        m_scriptFailed = false;
        m_scriptFailure.clear();
        if (IsClientServer()) {
            if (!m_agent->GetDatabaseList().empty()) {
                IUpdateScriptManager* manager = m_agent->GetScriptManager();
                // With no regular scripts the multi-lang manager starts first. The flag set here
                // makes OnScriptInstallComplete go on to the client files instead of starting that
                // manager again.
                if (!m_agent->HasScripts()) {
                    m_agent->SetMultiLangRunning(true);
                    manager = m_agent->GetMultiLangScriptManager();
                }
                // Cancel takes the same lock, so it falls wholly before or wholly after this
                // start, never between the decision and the call.
                bcl::CScopedLock guard(m_startGuard);
                if (!manager || !manager->ExecuteScripts(this, true)) {
                    // A refusal is the run's failure: the lock goes, the
                    // caller learns why through the extra text.
                    if (!m_agent->HasScripts()) m_agent->SetMultiLangRunning(false);
                    m_agent->ReleaseLock(AGENT_LOCK_DB);
                    // A null manager gives an empty text, and the fixed fallback text is used
                    // instead.
                    const std::wstring text = manager ? manager->GetErrorMessage() : std::wstring();
                    m_agent->SetExtraText(text.empty() ? L"설치 시작 중 에러 발생(알수 없는 에러)" : text);
                    EndRun();
                    return false;
                }
            } else if (!m_agent->GetClientList().empty()) {
                IUpdateManager* manager = m_agent->GetUpdateManager();
                bcl::CScopedLock guard(m_startGuard);
                if (manager->StartInstall(this) == -1) {
                    const std::wstring text = manager->GetLastErrorText();
                    m_agent->SetExtraText(text.empty() ? L"설치 시작 중 에러 발생(알수 없는 에러)" : text);
                    EndRun();
                    return false;
                }
            } else {
                // Start still returns true, yet the listener hears nothing at all.
                EndRun();  // nothing to install, nothing reported
            }
            return true;
        }
        // The previous web thread must have ended before its handle is closed and a new thread is
        // started; Run then takes the web path because m_scriptFailed was cleared above.
        WaitForEnd();
        Close();
        bcl::CThread::Start();
        return true;
    } catch (const CADOException& e) {
        m_agent->SetExtraText(e.GetDescription());
    } catch (const CException& e) {
        m_agent->SetExtraText(e.GetMessage());
    } catch (...) {
        m_agent->SetExtraText(L"설치 시작 중 에러 발생(알수 없는 에러)");
    }
    EndRun();
    return false;
}

IAgentInstallListener* CAgentInstallProcess::EndRun() {
    // The listener is read before m_running is cleared, because a Start accepted after the clear
    // overwrites m_listener.
    IAgentInstallListener* listener = m_listener;
    m_running = false;
    return listener;
}

DWORD CAgentInstallProcess::Run() {
    CComInit com;
    // One thread body serves two purposes: the web install and the end of a failed script run,
    // chosen by m_scriptFailed.
    if (m_scriptFailed) {
        EndScriptFailure();
    } else {
        WebInstallProcess();
    }
    return 0;
}

void CAgentInstallProcess::StopScriptRuns() {
    // Only managers that found scripts are stopped: regular first, then multi-lang.
    if (m_agent->HasScripts() && m_agent->GetScriptManager()) m_agent->GetScriptManager()->StopScripts();
    if (m_agent->HasMultiLangScripts() && m_agent->GetMultiLangScriptManager())
        m_agent->GetMultiLangScriptManager()->StopScripts();
}

void CAgentInstallProcess::Cancel() {
    bcl::CScopedLock guard(m_startGuard);
    // The stage starters test this flag under the same lock and throw CInstallCancelled;
    // InstallWebItems tests it after each item.
    m_cancel = true;
    if (IsClientServer() && !m_agent->GetDatabaseList().empty()) StopScriptRuns();
    if (!m_agent->GetClientList().empty() && m_agent->GetUpdateManager()) m_agent->GetUpdateManager()->CancelInstall();
}

// ---------------------------------------------------------------------------
// Client/server mode: the engine's reports.

bool CAgentInstallProcess::OnScriptInstallProgress(const std::wstring& scriptPath, long, long fileNumber,
                                                   long percent) {
    // After the first error of the run, reports are dropped and answered with false.
    if (m_scriptFailed) return false;
    // The engine repeats reports per percent for the same file, so the index and the history row
    // advance only on a new file number. Example: file numbers 3, 3, 4 add 1, 0, 1.
    if (fileNumber != m_lastFileNumber) {
        ++m_index;
        m_lastFileNumber = fileNumber;
        ReportScriptHistory(scriptPath);
    }
    if (m_listener)
        m_listener->OnInstallProgress(L"DB", ExtractFolder(scriptPath), GetFileNameFromPath(scriptPath), m_total,
                                      m_index, percent);
    return true;
}

void CAgentInstallProcess::OnScriptInstallComplete() {
    if (m_scriptFailed) return;
    try {
        // After the regular scripts, start the multi-lang scripts once. Its own completion
        // re-enters here with IsMultiLangRunning true and goes on to the client files.
        if (m_agent->HasMultiLangScripts() && !m_agent->IsMultiLangRunning()) {
            bcl::CScopedLock guard(m_startGuard);
            if (m_cancel) throw CInstallCancelled();
            // The new manager numbers its files from its own start, so zero makes its first report
            // count.
            m_lastFileNumber = 0;
            m_agent->SetMultiLangRunning(true);
            IUpdateScriptManager* manager = m_agent->GetMultiLangScriptManager();
            if (manager && manager->ExecuteScripts(this, true)) return;
            const std::wstring text = manager ? manager->GetErrorMessage() : std::wstring();
            // A refused start takes the script-error route, with an empty path, so the thread
            // hand-off and the clean-up apply.
            OnScriptInstallError(std::wstring(), text.empty() ? L"설치 시작 중 에러 발생(알수 없는 에러)" : text);
            return;
        }
        // The scripts are done, so the database lock goes before the file stage starts.
        m_agent->ReleaseLock(AGENT_LOCK_DB);
        InstallClientFiles();
    } catch (const CInstallCancelled&) {
        OnScriptInstallStopped();
    }
}

void CAgentInstallProcess::InstallClientFiles() {
    try {
        if (!m_agent->GetClientList().empty()) {
            bcl::CScopedLock guard(m_startGuard);
            if (m_cancel) throw CInstallCancelled();
            m_lastFileNumber = 0;
            IUpdateManager* manager = m_agent->GetUpdateManager();
            // A refusal ends the run on the calling thread, with no clean-up here.
            if (manager->StartInstall(this) == -1) {
                const std::wstring text = manager->GetLastErrorText();
                if (IAgentInstallListener* listener = EndRun())
                    listener->OnInstallError(text.empty() ? L"파일 설치중 에러(알수없는 에러 발생)" : text);
            }
            return;
        }
        // With no client files, the module history is written before the completion report.
        ReportModuleHistory();
        if (IAgentInstallListener* listener = EndRun()) listener->OnInstallComplete();
    } catch (const CInstallCancelled&) {
        if (IAgentInstallListener* listener = EndRun()) listener->OnInstallStopped();
    }
}

void CAgentInstallProcess::ScriptCleanUp() {
    m_agent->ReleaseLock(AGENT_LOCK_DB);
    // Temp folders are cleared only for managers that had scripts; the downloaded client files are
    // deleted in every case.
    if (m_agent->HasScripts() && m_agent->GetScriptManager()) m_agent->GetScriptManager()->ClearTempFolder();
    if (m_agent->HasMultiLangScripts() && m_agent->GetMultiLangScriptManager())
        m_agent->GetMultiLangScriptManager()->ClearTempFolder();
    m_agent->GetUpdateManager()->DeleteDownloadedFiles();
}

// A script error may be followed by more reports of the same run (the script
// manager goes on after a history row it could not write): the first error
// stops the runners, and the run ends once the reporting thread has ended.
void CAgentInstallProcess::OnScriptInstallError(const std::wstring& scriptPath, const std::wstring& text) {
    // Only the first error of a run proceeds; concurrent or later errors return here.
    if (m_scriptFailed.exchange(true)) return;
    // Example: "C:\T\SA001.zip" with text "E" gives "file name : SA001.zip\r\nE".
    m_scriptFailure = L"file name : " + GetFileNameFromPath(scriptPath) + L"\r\n" + text;
    StopScriptRuns();
    // GetCurrentThread is a pseudo-handle meaning whichever thread uses it, so a real SYNCHRONIZE
    // handle to the reporting runner is made for the worker to wait on. If duplication fails, the
    // handle stays null and the wait is skipped.
    HANDLE runner = nullptr;
    ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &runner, SYNCHRONIZE,
                      FALSE, 0);
    m_failedRunner.Reset(runner);
    try {
        WaitForEnd();
        Close();
        // Set before the thread starts, so that a WaitForEnd from elsewhere keeps waiting past its
        // one-minute slices.
        m_waitingForRunner = true;
        bcl::CThread::Start();
    } catch (...) {
        // Without a thread of its own the run ends here, not waiting for itself.
        Trace(L"CAgentInstallProcess::OnScriptInstallError : no thread to end the run");
        // On this fallback the reporting runner itself ends the run, and waiting on its own handle
        // would never return.
        m_failedRunner.Reset();
        EndScriptFailure();
    }
}

// Nothing is cleared under a runner that still runs: the scripts and the
// lock are its. A stopped runner ends after the script in hand.
void CAgentInstallProcess::WaitForFailedRunner() {
    // A runner that ends within the notice time is waited for silently; otherwise one log line is
    // written before and one after the unlimited wait.
    if (m_failedRunner && ::WaitForSingleObject(m_failedRunner.Get(), m_runnerWaitNoticeMs) == WAIT_TIMEOUT) {
        m_agent->WriteLog(bcl::LOG_WARNING, L"the script runner still runs " + std::to_wstring(m_runnerWaitNoticeMs) +
                                                L" ms after the script error : the clean-up waits for its end");
        ::WaitForSingleObject(m_failedRunner.Get(), INFINITE);
        m_agent->WriteLog(bcl::LOG_WARNING, L"the script runner has ended : the clean-up goes on");
    }
    m_failedRunner.Reset();
    // Cleared last, which lets WaitForEnd's loop stop at its next timeout.
    m_waitingForRunner = false;
}

void CAgentInstallProcess::EndScriptFailure() {
    WaitForFailedRunner();
    try {
        // A failing clean-up is only traced; the error is still reported.
        ScriptCleanUp();
    } catch (...) {
        Trace(L"CAgentInstallProcess::EndScriptFailure : clean-up failed");
    }
    // Taken before the run ends: a Start from then on (the listener's own
    // too) clears the text and sets its listener.
    const std::wstring failure = m_scriptFailure;
    if (IAgentInstallListener* listener = EndRun()) listener->OnInstallError(failure);
}

void CAgentInstallProcess::OnScriptInstallStopped() {
    // After a script error, the failure route makes the single final report.
    if (m_scriptFailed) return;
    ScriptCleanUp();
    if (IAgentInstallListener* listener = EndRun()) listener->OnInstallStopped();
}

void CAgentInstallProcess::OnFileInstallProgress(const std::wstring& archivePath, int number, int) {
    // A new archive number advances the index; the percent passed on is always 100.
    if (number != m_lastFileNumber) {
        m_lastFileNumber = number;
        ++m_index;
    }
    if (m_listener)
        m_listener->OnInstallProgress(L"Client", ExtractFolder(archivePath), GetFileNameFromPath(archivePath),
                                      m_total, m_index, 100);
}

void CAgentInstallProcess::OnFileInstallComplete() {
    // Module counts are taken from the update manager now that its files are installed.
    ReportModuleHistory();
    if (IAgentInstallListener* listener = EndRun()) listener->OnInstallComplete();
}

void CAgentInstallProcess::OnFileInstallError(const std::wstring& text) {
    if (IAgentInstallListener* listener = EndRun()) listener->OnInstallError(text);
}

void CAgentInstallProcess::OnFileInstallStopped() {
    if (IAgentInstallListener* listener = EndRun()) listener->OnInstallStopped();
}

// ---------------------------------------------------------------------------
// Web mode: the install thread.

void CAgentInstallProcess::WebInstallProcess() {
    CComInit com;
    bool webPartDone = false;
    std::wstring error;
    try {
        // Database items go first, then web-site items; each loop releases its own lock only when
        // it ran to the end.
        if (!m_agent->GetDatabaseList().empty()) InstallWebItems(m_agent->GetDatabaseList(), L"DB");
        if (!m_agent->GetWebList().empty()) InstallWebItems(m_agent->GetWebList(), L"WS");
        if (m_cancel) {
            if (!m_agent->GetDatabaseList().empty()) {
                // A cancelled database loop did not release its lock, so it is released here; a
                // completed one already has.
                if (m_databaseInstallCancelled) m_agent->ReleaseLock(AGENT_LOCK_DB);
                m_agent->ClearServiceFiles();
            }
            m_agent->ReleaseLock(AGENT_LOCK_WS);
            if (IAgentInstallListener* listener = EndRun()) listener->OnInstallStopped();
            return;
        }
        // From here both loops have released their locks, so a later throw must not release them
        // again.
        webPartDone = true;
        InstallClientFiles();
        return;
    } catch (const CADOException& e) {
        error = e.GetDescription();
    } catch (const CException& e) {
        error = e.GetMessage();
    } catch (...) {
        error = kWebInstallUnknown;
    }
    // The locks go before the report, so that the listener hears the end with them released.
    if (!webPartDone) {
        // A throw before the web part finished may leave either lock held.
        m_agent->ReleaseLock(AGENT_LOCK_DB);
        m_agent->ReleaseLock(AGENT_LOCK_WS);
    }
    if (IAgentInstallListener* listener = EndRun()) listener->OnInstallError(error);
}

std::wstring CAgentInstallProcess::WebItemPath(const UPDATE_ITEM_RECORD& item) {
    // Example: LPath "C:\Web" and Name "Rpt.zip" give "C:\Web\Rpt"; a Name of "zip" throws.
    const std::wstring name = item.Name;
    // The name ends in a four-character archive extension; a shorter name
    // would leave the folder itself as the target.
    if (name.size() <= 4) {
        throw CException(L"CAgentInstallProcess::InstallWebItems", L"잘못된 설치 항목 이름입니다 : " + name);
    }
    std::wstring path = item.LPath;
    AppendBackslash(path);
    return path + name.substr(0, name.size() - 4);
}

void CAgentInstallProcess::InstallWebItems(const std::vector<UPDATE_ITEM_RECORD>& items, const wchar_t* kind) {
    IUpdateWSAccessor* ws = m_agent->GetUpdateWSAccessor();
    const bool webSite = std::wstring(kind) == L"WS";
    for (const UPDATE_ITEM_RECORD& item : items) {
        const std::wstring path = WebItemPath(item);
        // Every database item goes to the web service; of the web-site items only ".dll" and
        // ".ocx" files do, in any letter case, while the rest are only counted.
        if (!webSite) {
            ws->InstallFile(item.Type, path, m_agent->GetModuleLetters());
        } else {
            const std::wstring extension = Lower(GetFileExtension(path));
            if (extension == L".dll" || extension == L".ocx") ws->InstallFile(item.Type, path, m_agent->GetModuleLetters());
        }
        ++m_index;
        if (m_listener) m_listener->OnInstallProgress(kind, ExtractFolder(path), item.Name, m_total, m_index, 100);
        // The test follows the item's report, so a cancel stops after the item in hand.
        if (m_cancel) {
            // This tells WebInstallProcess that the database lock is still held.
            if (!webSite) m_databaseInstallCancelled = true;
            return;
        }
    }
    // Only a loop that saw no cancel releases its lock here.
    m_agent->ReleaseLock(webSite ? AGENT_LOCK_WS : AGENT_LOCK_DB);
}

// ---------------------------------------------------------------------------
// Upgrade history.

void CAgentInstallProcess::ReportUpgradeStart() {
    try {
        CAgentInfo& info = m_agent->GetAgentInfo();
        CSystemInfo& system = info.GetSystemInfo();
        // These four are called only ahead of the reads below; their results are unused.
        system.GetComputerName();
        system.GetOSName();
        system.GetMemorySize();
        system.GetProcessorName();
        m_agent->GetOstraDataAccessor()->SetUpgradeHistory1(
            info.GetCustomerNumber(), info.GetProductCode(), system.Get(SI_CON_CD), system.Get(SI_FIRST_LANGUAGE),
            system.Get(SI_SUB_LANGUAGE), system.Get(SI_COMPUTER_NAME), system.Get(SI_IP_ADDRESSES),
            system.Get(SI_SUBNET_MASK), system.Get(SI_MAC_ADDRESS), system.Get(SI_DATABASE_SERVER),
            system.Get(SI_DATABASE_PRODUCT), system.Get(SI_WINDOWS), system.Get(SI_DATABASE_VERSION),
            system.Get(SI_MEMORY_SIZE), system.Get(SI_PROCESSOR));
    } catch (const CException& e) {
        // The history is best effort: a failure is traced and the install goes on.
        Trace(e.GetMessage());
    } catch (...) {
        Trace(L"업그레이드 히스토리 정보 업데이트 실패1");
    }
}

void CAgentInstallProcess::ReportScriptHistory(const std::wstring& scriptPath) {
    try {
        std::wstring base, module;
        // Example: "SA001.zip" gives base "SA001" and module "A".
        SplitScriptName(GetFileNameFromPath(scriptPath), base, module);
        CAgentInfo& info = m_agent->GetAgentInfo();
        m_agent->GetOstraDataAccessor()->SetUpgradeHistory3(info.GetCustomerNumber(), info.GetProductCode(), module,
                                                            base);
        // The counter grows only after the history row was written; a throwing write leaves it as
        // it was.
        info.AddModuleScript(module);
    } catch (const CException& e) {
        Trace(e.GetMessage());
    } catch (...) {
        Trace(L"업그레이드 히스토리 정보 업데이트 실패3");
    }
}

void CAgentInstallProcess::ReportModuleHistory() {
    try {
        CAgentInfo& info = m_agent->GetAgentInfo();
        for (const MODULE_RECORD& module : m_agent->GetUpdateManager()->GetModuleList()) {
            // Zero counts are skipped, so a module whose files were not counted keeps its earlier
            // count and no empty module is added.
            if (module.count != 0) info.SetModuleFileCount(module.name, module.count);
        }
        // One history row per module, in code-point order of the codes.
        for (const auto& entry : info.GetModuleCounters()) {
            m_agent->GetOstraDataAccessor()->SetUpgradeHistory2(info.GetCustomerNumber(), info.GetProductCode(),
                                                                entry.first, entry.second.scripts,
                                                                entry.second.files);
        }
    } catch (const CException& e) {
        Trace(e.GetMessage());
    } catch (...) {
        Trace(L"업그레이드 히스토리 정보 업데이트 실패2");
    }
}

void CAgentInstallProcess::SplitScriptName(const std::wstring& name, std::wstring& base, std::wstring& module) {
    // An empty name leaves both outputs as the caller passed them.
    if (name.empty()) return;
    base = name;
    for (const wchar_t* extension : {L".zip", L".ZIP"}) {
        // Every occurrence is removed, not only a suffix, and only in those two letter cases:
        // "a.zipx.ZIP" becomes "ax", while ".Zip" stays.
        for (size_t at = base.find(extension); at != std::wstring::npos; at = base.find(extension)) base.erase(at, 4);
    }
    // The module is the second character; a one-character base gives an empty module.
    module = base.size() >= 2 ? base.substr(1, 1) : std::wstring();
}
