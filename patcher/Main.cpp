// Sandrel: brings the updater's own files up to date from the patch address
// on its command line. When its catalog lists files that are missing or whose
// time differs, it ends the updater that started it, downloads and installs
// them under a thin progress bar and starts the updater again. Exit code 0.
#include <windows.h>
#include <commctrl.h>

#include "base/core/ComPtr.h"
#include "base/core/PathFunctions.h"
#include "engine/files/IUpdateManager.h"
#include "engine/files/UpdateManagerFactory.h"
#include "patcher/BannerLog.h"
#include "patcher/LaunchCommandLine.h"
#include "patcher/ParentProcess.h"
#include "patcher/PatchCommandLine.h"
#include "patcher/PatchProgressDlg.h"
#include "patcher/TrayIcons.h"

namespace {

// How long the updater may take to go away after it was ended.
const DWORD kParentEndWaitMs = 10000;
// Pause between the two clean-ups of the notification area.
const DWORD kTrayCleanUpPauseMs = 100;

int CheckForUpdates(IUpdateManager* manager) {
    try {
        return manager->CheckUpdate();
    } catch (...) {
        return -1;  // a failed check counts as nothing new
    }
}

void PatchAndRestart(HINSTANCE instance, IUpdateManager* manager, const std::wstring& token) {
    CParentProcess parent;
    PROCESSENTRY32W entry = {};
    const bool isUpdater = GetParentProcessEntry(entry) && parent.Open(entry.th32ParentProcessID) &&
                           parent.IsUpdater();
    if (isUpdater && parent.End(kParentEndWaitMs)) {
        RemoveStaleTrayIcons();
        ::Sleep(kTrayCleanUpPauseMs);  // the shell may still be removing the ended updater's windows
        RemoveStaleTrayIcons();
    }

    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS};
    ::InitCommonControlsEx(&controls);
    CPatchProgressDlg::Run(manager, instance);

    if (isUpdater) LaunchCommandLine(BuildRestartCommandLine(parent.GetProgramPath(), token));
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
    WriteBannerLine();
    PATCH_COMMAND_LINE parsed;
    if (!ParsePatchCommandLine(commandLine, parsed)) return 0;

    CComInit com;
    std::wstring installFolder;
    try {
        installFolder = GetModuleFolder();
    } catch (...) {
        return 0;
    }
    CUpdateManagerFactory factory;
    IUpdateManager* manager = factory.CreateInstance(PatchUpdateUrl(parsed.patchAddress), installFolder,
                                                     UPDATE_MANAGER_OPTIONS::SelfPatcher());
    if (!manager) return 0;
    if (CheckForUpdates(manager) > 0) PatchAndRestart(instance, manager, parsed.token);
    factory.DestroyInstance(&manager);
    return 0;
}
