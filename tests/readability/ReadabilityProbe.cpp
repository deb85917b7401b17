// Test-only hook library: runs the readability check inside the process that
// owns a window. A window's font handle and its painting belong to its own
// process, so the check cannot measure another program's window from outside.
// The test hooks the window's thread with ReadabilityProbeProc and posts it
// the registered message "Velmora.ReadabilityProbe"; the hook then checks the
// window on that thread and writes one fault per line, then "end", to
// "readability.txt" in the folder of the process's program file. The
// registered message "Velmora.PictureProbe" makes it save a picture of the
// window there as "window.bmp" instead.
#include <windows.h>

#include <string>
#include <vector>

#include "ReadabilityCheck.h"
#include "TestSupport.h"
#include "WindowPicture.h"

namespace {

// A file in the folder of the process's program file.
std::wstring ProgramFolderFile(const wchar_t* name) {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.find_last_of(L"\\/") + 1) + name;
}

// Written under another name first: the test takes the file once it exists.
void WriteWhole(const std::wstring& path, const std::string& bytes) {
    const std::wstring partial = path + L".part";
    if (testsupport::WriteFileBytes(partial, bytes)) ::MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

bool g_checking = false;

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK ReadabilityProbeProc(int code, WPARAM wParam, LPARAM lParam) {
    static const UINT probe = ::RegisterWindowMessageW(kReadabilityProbeMessage);
    static const UINT picture = ::RegisterWindowMessageW(kPictureProbeMessage);
    MSG* message = reinterpret_cast<MSG*>(lParam);
    if (code == HC_ACTION && wParam == PM_REMOVE && (message->message == probe || message->message == picture) &&
        !g_checking) {
        g_checking = true;
        if (message->message == probe) {
            std::string report;
            for (const std::string& fault : CheckReadable(message->hwnd)) report += fault + "\n";
            report += "end\n";
            WriteWhole(ProgramFolderFile(kReadabilityReportFile), report);
        } else {
            const std::wstring path = ProgramFolderFile(kPictureProbeFile);
            const std::wstring partial = path + L".part";
            if (SaveWindowPicture(message->hwnd, partial)) ::MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
        }
        message->message = WM_NULL;
        g_checking = false;
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}
