// Tolvane: starts the updater from the launcher's own folder with the
// launcher's arguments. Exit code 1 when the updater was started, else 0.
#include <windows.h>

#include <vector>

#include "launcher/UpdaterStart.h"
#include "shell/OSVersion.h"

namespace {

std::wstring OwnProgramPath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return std::wstring();
        if (n < buffer.size()) return std::wstring(buffer.data(), n);
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int) {
    const std::wstring arguments = commandLine ? commandLine : L"";
    const std::wstring self = OwnProgramPath();
    if (self.empty()) return 0;
    COSVersion os;
    return StartUpdater(self, arguments, os.GetOSCode()) ? 1 : 0;
}
