/*
 * Runs the updater's start through the subclass's steps in a fixed order, and always calls
 * EndStart afterwards, whatever the checks returned. The first check that fails shows its refusal
 * and stops the run. Only a full pass loads the install information behind the splash, shows the
 * start-up warning when there is one, and runs the main window.
 */
#include "shell/startup/StartupSequence.h"

#include "shell/startup/InstallInfoLoader.h"
#include "shell/startup/ProgramFolderCheck.h"

const wchar_t* const CStartupSequence::kOsRefusal = L"\r\n\r\nWindows 2000 이상에서\r\n 실행 가능합니다.";
const wchar_t* const CStartupSequence::kAlreadyRunning = L"\r\n\r\n프로그램이 이미 구동중입니다.";
const wchar_t* const CStartupSequence::kNoPatcher = L"\r\nSandrel.exe 파일이\r\n존재하지 않습니다.";
const wchar_t* const CStartupSequence::kSoapLinkText = L"Soap Toolkit 3.0 설치";
const wchar_t* const CStartupSequence::kMsxmlLinkText = L"MSXML 4.0 서비스 팩 2 설치";
const wchar_t* const CStartupSequence::kMainWindowTitle = L"Tarvex Updater";

// Example: code 6 is refused, 7 and 14 pass, 15 to 99 are refused, and 100 passes.
bool CStartupSequence::IsSupportedOsCode(int osCode) {
    return (osCode >= 7 && osCode <= 14) || osCode == 100;
}

bool CStartupSequence::Run() {
    const bool ran = RunChecks();
    EndStart();
    return ran;
}

bool CStartupSequence::RunChecks() {
    InstallCrashFilters();
    if (!IsSupportedOsCode(GetOsCode())) {
        ShowNotice(kOsRefusal);
        return false;
    }
    // A second instance first tries to bring the first instance's window forward, and shows its
    // notice only when no such window is found. kNoMutex shows a plain message box instead.
    switch (AcquireInstance()) {
    case kFirstInstance:
        break;
    case kAnotherInstance:
        if (!RestoreWindow(kMainWindowTitle)) ShowNotice(kAlreadyRunning);
        return false;
    case kNoMutex:
        ShowPlainMessage(L"에러", L"알림");
        return false;
    }
    OpenDailyLog();
    InitializeRuntime();
    if (!IsSoapClientPresent()) {
        ShowLinkDialog(kSoapLinkText, GetSoapDownloadPage());
        return false;
    }
    RegisterOstrabridge();
    if (!IsMsxmlPresent()) {
        ShowLinkDialog(kMsxmlLinkText, GetMsxmlDownloadPage());
        return false;
    }
    if (!IsPatcherPresent()) {
        ShowNotice(kNoPatcher);
        return false;
    }
    const std::wstring folder = GetProgramFolder();
    if (!IsProgramFolderAccepted(folder)) {
        ShowNotice(ProgramFolderRefusal(folder));
        return false;
    }
    ApplyIniDefaults();
    RegisterAdo();
    LoadBehindSplash();
    // The warning is built from the names read by the load just above, so it must follow
    // LoadBehindSplash.
    const std::wstring warning = CInstallInfoLoader::StartupWarning(GetCustomerName(), GetCustomerNumber());
    if (!warning.empty()) ShowNotice(warning);
    RunMainWindow();
    return true;
}
