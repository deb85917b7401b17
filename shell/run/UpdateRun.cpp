/*
 * Runs one update from the start command. OnUpgradeStart first filters out refused starts, such as
 * a busy run, the two listed customer numbers, or a scheduled start while a product program runs.
 * Run then claims the busy flag, creates the agent, and shows the search window followed by the
 * progress window. It deletes the agent only after both windows have returned, then releases the
 * flag and sets the manual-run flag again. Succeeded handles a completed install.
 */
#include "shell/run/UpdateRun.h"

#include <cwchar>
#include <memory>

#include "base/core/FileAppender.h"
#include "base/core/IniFile.h"
#include "base/core/Log.h"
#include "base/core/SafeDelete.h"
#include "shell/startup/BusyGuard.h"
#include "shell/settings/ProxySettings.h"
#include "shell/settings/VelmoraIniKeys.h"
#include "shell/run/CheckUpdateDlg.h"
#include "shell/run/RunMode.h"
#include "shell/run/UpdateInfoDlg.h"
#include "shell/run/UpdateRunHost.h"
#include "window/res/resource.h"
#include "window/tray/TrayIcon.h"
#include "window/tray/TrayIconAnimation.h"

namespace {

// Customer numbers for which every start is refused with a notice.
const wchar_t kDevServer[] = L"MWS80412-0001";
const wchar_t kLumaServer[] = L"MWS80977-0001";

// An empty folder stays empty rather than becoming a lone backslash.
std::wstring WithBackslash(std::wstring folder) {
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    return folder;
}

}  // namespace

CUpdateRun::CUpdateRun(IUpdateRunHost& host) : m_host(host), m_busy(m_ownBusy) {}

CUpdateRun::CUpdateRun(IUpdateRunHost& host, std::atomic<bool>& busy) : m_host(host), m_busy(busy) {}

// 3 gives 180 and 24 gives 1440. Any other value, such as 0 or 5, falls back to 60.
DWORD CUpdateRun::BackupMinutes(UINT value) {
    if ((value >= 1 && value <= 4) || value == 24) return value * 60;
    return 60;
}

// Install type "8" picks the other program name. WithBackslash makes "C:\App" and "C:\App\" give
// the same line.
std::wstring CUpdateRun::ProductCommandLine(const std::wstring& executeDir, const std::wstring& installType) {
    return L"\"" + WithBackslash(executeDir) + (installType == L"8" ? L"TarvexR35.exe" : L"Tarvex.exe") + L"\"";
}

// "C:\Windows\System32" with "x.log" gives "\"C:\Windows\System32\notepad.exe\" \"x.log\"".
std::wstring CUpdateRun::NotepadCommandLine(const std::wstring& systemFolder, const std::wstring& path) {
    return L"\"" + WithBackslash(systemFolder) + L"notepad.exe\" \"" + path + L"\"";
}

std::wstring CUpdateRun::WriteUpdatedFileList(const std::wstring& programFolder,
                                              const std::vector<UPDATE_ITEM_RECORD>& items) {
    if (items.empty()) return std::wstring();
    // The result of CreateDirectoryW is ignored, so a folder that already exists is fine.
    const std::wstring folder = WithBackslash(programFolder) + L"dev_log2";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    wchar_t stamp[64] = {};
    SYSTEMTIME local = {};
    ::GetLocalTime(&local);
    // The stamp follows the pattern year-month-day(hourminutesecond), so runs in different seconds
    // get different files.
    swprintf(stamp, 64, L"%04u-%02u-%02u(%02u%02u%02u)", local.wYear, local.wMonth, local.wDay, local.wHour,
             local.wMinute, local.wSecond);
    // The folder has no trailing backslash, so one is added here.
    const std::wstring path = folder + L"\\" + stamp + L".log";
    {
        auto appender = std::make_unique<bcl::CFileAppender>(300, path, L"%d %t [%s][%e] %m");
        auto log = std::make_unique<bcl::CLog>(L"FILE");
        log->AddAppender(appender.get());
        wchar_t heading[128] = {};
        swprintf(heading, 128, L"***********Updated File List(Total : %d)***********", static_cast<int>(items.size()));
        log->Write(bcl::LOG_INFO, heading);
        for (const UPDATE_ITEM_RECORD& item : items)
            log->Write(bcl::LOG_INFO, std::wstring(item.Type) + L" : " + item.Name + L" (" + item.LPath + L")");
        log->Write(bcl::LOG_INFO, L"**************************************************");
    }
    // The path is returned only when the file exists on disk.
    return ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES ? std::wstring() : path;
}

void CUpdateRun::OnUpgradeStart() {
    // The run's windows are modal: a second start command reaches us from inside them.
    if (m_busy) {
        RefuseStart();
        return;
    }
    const std::wstring customer = m_host.GetCustomerNumber();
    if (customer == kDevServer || customer == kLumaServer) {
        m_host.ShowNotice(m_host.GetMainWindow(),
                          customer == kDevServer
                              ? L"\r\n\r\n개발서버입니다.!!\r\n업데이트를 할 수 없습니다."
                              : L"\r\n\r\nLumaERP입니다.!!\r\n업데이트를 할 수 없습니다.");
        m_host.SetManualRun(true);
        return;
    }
    // Decided here for the whole run: the scheduler may clear the flag while it goes on.
    const CRunMode mode = CRunMode::Read(m_host);
    std::wstring running;
    // A scheduled start while a product program runs skips the run and restarts the notify-only
    // check.
    if (mode.IsScheduled() && m_host.FindRunningProductProgram(running)) {
        m_host.RestartNotifyOnlyCheck();
        m_host.SetManualRun(true);
        return;
    }
    if (mode.IsScheduled()) {
        if (CTrayIcon* tray = m_host.GetTrayIcon())
            tray->ShowBalloon(L"새 업데이트 항목을 자동으로 검색하여\r\n다운로드 및 자동설치하고 있습니다.", L"Tarvex",
                              NIIF_INFO, 10000);
    }
    Run(mode);
}

void CUpdateRun::RefuseStart() {
    // The scheduler cleared the flag for this start; the next start reads it,
    // a run in progress does not.
    m_host.SetManualRun(true);
}

void CUpdateRun::Run(const CRunMode& mode) {
    // Taken at once: another thread (the load routine) may take the flag meanwhile.
    if (!CBusyGuard::TryBegin(m_busy)) {
        RefuseStart();
        return;
    }
    // The start button stays disabled until the cleanup at the end of Run.
    m_host.EnableStartButton(false);
    std::unique_ptr<CTrayIconAnimation> animation;
    if (CTrayIcon* tray = m_host.GetTrayIcon()) {
        animation = std::make_unique<CTrayIconAnimation>(*tray, IDI_TRAY_ANIMATION,
                                                         L"Tarvex - 새 업데이트 항목을 검색 및 다운로드중..",
                                                         CDialogBase::GetResourceModule());
        animation->Start(300);
    }

    // A missing server setting gives an empty name. A null agent skips both windows but still runs
    // the cleanup.
    const CIniFile& ini = m_host.GetIniFile();
    const std::wstring server = ini.GetString(velmora_ini::kSection, velmora_ini::kServer, L"");
    IUpdateAgent* agent = m_host.CreateAgent(server, CProxySettings::Read(ini));
    std::unique_ptr<CCheckUpdateDlg> search;
    if (agent) {
        CBackupInterval interval;
        interval.Set(BackupMinutes(ini.GetUInt(velmora_ini::kSection, velmora_ini::kDBBackup1, 1, 10)));
        agent->SetBackupInterval(interval);
        agent->SetUpdateManagerFlag(true);

        HWND owner = m_host.GetMainWindow();
        // The search window is told whether this run is automatic.
        search = std::make_unique<CCheckUpdateDlg>(agent, m_host, mode.IsAutomatic(), owner);
        const INT_PTR found = search->DoModal();
        // Any other result of the search shows nothing.
        if (found == CCheckUpdateDlg::kFailed) {
            m_host.ShowFailure(owner, search->GetErrorText());
        } else if (found == CCheckUpdateDlg::kNothing) {
            m_host.ShowNotice(owner, L"\r\n\r\n업데이트 할 목록이 없습니다.");
        } else if (found == CCheckUpdateDlg::kFound) {
            // A stopped or cancelled progress window shows nothing.
            CUpdateInfoDlg progress(agent, m_host, owner);
            const INT_PTR done = progress.DoModal();
            if (done == CUpdateInfoDlg::kDone)
                Succeeded(*agent);
            else if (done == CUpdateInfoDlg::kFailed)
                m_host.ShowFailure(owner, progress.GetErrorText());
        }
    }
    // The windows end only after the agent reported the end of its last operation.
    SafeDelete(&agent);
    // Released only after the agent is gone, so no new run can start while the agent still exists.
    m_busy = false;
    search.reset();
    animation.reset();
    m_host.EnableStartButton(true);
    // Set so the next start counts as manual unless the scheduler clears it again.
    m_host.SetManualRun(true);
}

void CUpdateRun::Succeeded(IUpdateAgent& agent) {
    const CIniFile& ini = m_host.GetIniFile();
    // When the product start is configured, the program starts and the main window hides a second
    // later; otherwise a notice reports completion.
    if (ini.GetBool(velmora_ini::kSection, velmora_ini::kUseExecuteTarvex, FALSE) != FALSE) {
        m_host.StartProgram(ProductCommandLine(m_host.ReadExecuteDir(), m_host.GetInstallType()));
        ::Sleep(1000);
        m_host.HideMainWindow();
    } else {
        m_host.ShowNotice(m_host.GetMainWindow(), L"\r\n\r\n업데이트가 완료되었습니다.");
    }
    const std::wstring path = WriteUpdatedFileList(m_host.GetProgramFolder(), agent.GetUpdateList());
    // Notepad opens only when the list was written and the list-view setting is on.
    if (!path.empty() && ini.GetBool(velmora_ini::kSection, velmora_ini::kUseUpdateListView, FALSE) != FALSE) {
        wchar_t system[MAX_PATH] = {};
        ::GetSystemDirectoryW(system, MAX_PATH);
        m_host.StartProgram(NotepadCommandLine(system, path));
    }
}
