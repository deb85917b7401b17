/*
 * Forwards each of the update run's host requests to the application or its main window, adding
 * work of its own in only a few places. The program folder gains a trailing backslash. The
 * database space is asked of a fresh informer, made from the proxy settings and deleted after that
 * one question. Failure and agreement are asked through modal dialogs on the given parent.
 */
#include "shell/app/VelmoraRunHost.h"

#include "base/core/RegistryFunctions.h"
#include "base/core/SafeDelete.h"
#include "shell/os/CommandLineStart.h"
#include "shell/os/RunningProductProgram.h"
#include "shell/app/InformerSource.h"
#include "shell/app/NotifyOnlyCheck.h"
#include "shell/app/VelmoraApp.h"
#include "shell/app/VelmoraDlg.h"
#include "window/notice/LicenseViewDlg.h"
#include "window/notice/MessageDlg.h"
#include "window/res/resource.h"

CVelmoraRunHost::CVelmoraRunHost(CVelmoraApp& app, CVelmoraDlg& window) : m_app(app), m_window(window) {}

HWND CVelmoraRunHost::GetMainWindow() { return m_window.GetHwnd(); }
const CIniFile& CVelmoraRunHost::GetIniFile() { return m_app.GetIniFile(); }
bcl::CLog& CVelmoraRunHost::GetLog() { return m_app.GetLog(); }
std::wstring CVelmoraRunHost::GetCustomerNumber() { return m_app.GetLoader().GetCustomerNumber(); }
std::wstring CVelmoraRunHost::GetCommandLineText() { return m_app.GetCommandLineText(); }
// Reads the manual-run flag through the application's shared value; SetManualRun below stores into
// that same value.
bool CVelmoraRunHost::GetManualRun() { return m_app.ManualRun().load(); }
void CVelmoraRunHost::SetManualRun(bool manual) { m_app.ManualRun() = manual; }

// An empty folder stays empty, "C:\App" becomes "C:\App\", and a folder already ending in a
// backslash is left as it is, so callers can append a file name directly.
std::wstring CVelmoraRunHost::GetProgramFolder() {
    std::wstring folder = m_app.GetProgramFolderPath();
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    return folder;
}

std::wstring CVelmoraRunHost::ReadExecuteDir() { return GetExecuteDir(); }
std::wstring CVelmoraRunHost::GetInstallType() { return m_window.GetInstallType(); }
CTrayIcon* CVelmoraRunHost::GetTrayIcon() { return &m_window.GetTray(); }

void CVelmoraRunHost::EnableStartButton(bool enable) {
    ::EnableWindow(m_window.GetItem(IDC_MAIN_START), enable ? TRUE : FALSE);
}

void CVelmoraRunHost::HideMainWindow() { m_window.HideWindow(); }
void CVelmoraRunHost::RestartNotifyOnlyCheck() { m_window.StartNotifyOnlyCheck(); }
bool CVelmoraRunHost::FindRunningProductProgram(std::wstring& name) { return ::FindRunningProductProgram(name); }

// Uses the same agent factory as the notify-only check, with the server and proxy the run passes
// in.
IUpdateAgent* CVelmoraRunHost::CreateAgent(const std::wstring& server, const CProxySettings& proxy) {
    return CNotifyOnlyCheck::CreateAgent(server, proxy);
}

// An exception thrown by the informer counts as no answer, and the informer is deleted either way.
// A zero or negative size reads as 0 MB, so a size of -5 gives sizeMb 0.
bool CVelmoraRunHost::GetDatabaseSpace(std::wstring& drive, DWORD& sizeMb, DWORD& freeMb) {
    IUpdateInformer* informer = CInformerSource::CreateInformer(CProxySettings::Read(m_app.GetIniFile()));
    if (!informer) return false;
    int size = 0, free = 0;
    bool answered = false;
    try {
        answered = informer->GetDatabaseSpace(drive, &size, &free);
    } catch (...) {
        answered = false;
    }
    SafeDelete(&informer);
    sizeMb = size > 0 ? static_cast<DWORD>(size) : 0;
    freeMb = free > 0 ? static_cast<DWORD>(free) : 0;
    return answered;
}

void CVelmoraRunHost::ShowNotice(HWND parent, const std::wstring& text) { m_app.Notice(text, parent); }
void CVelmoraRunHost::ShowFailure(HWND parent, const std::wstring& text) { CMessageDlg(text, parent).DoModal(); }
bool CVelmoraRunHost::AskAgreement(HWND parent) { return CLicenseViewDlg(parent).DoModal() == IDOK; }
bool CVelmoraRunHost::StartProgram(const std::wstring& commandLine) { return StartCommandLine(commandLine); }
