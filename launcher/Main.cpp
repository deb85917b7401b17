// Tolvane: starts the updater from the launcher's own folder with the
// launcher's arguments. Exit code 1 when the updater was started, else 0.
#include <windows.h>

#include "base/core/PathFunctions.h"
#include "launcher/UpdaterStart.h"
#include "shell/os/OSVersion.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int) {
    const std::wstring arguments = commandLine ? commandLine : L"";
    std::wstring folder;
    try {
        folder = GetModuleFolder();
    } catch (...) {
        return 0;
    }
    COSVersion os;
    return StartUpdater(folder, arguments, os.GetOSCode()) ? 1 : 0;
}
