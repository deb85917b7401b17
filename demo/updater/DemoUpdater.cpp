// The demo's updater: a small program that plays Velmora.exe in the demo copy
// of the updater's folder. Like the updater, it starts the self-patcher
// beside it with its patch address ("Sandrel.exe <address>&<token>"), waits
// for it, and carries on when the self-patcher leaves it running. Every step
// goes to demo.log beside it. Built twice: version 1 is installed, version 2
// is what the demo update server publishes.
#include <windows.h>

#include <string>
#include <vector>

#include "base/PathFunctions.h"
#include "base/ScopedHandle.h"
#include "base/StringConvert.h"

#ifndef DEMO_VERSION
#define DEMO_VERSION L"1"
#endif

namespace {

void Log(const std::wstring& text) {
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    wchar_t stamp[32];
    swprintf(stamp, 32, L"%02d:%02d:%02d.%03d ", now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    std::wstring line = stamp + std::wstring(L"Velmora ") + DEMO_VERSION + L" (pid " +
                        std::to_wstring(::GetCurrentProcessId()) + L"): " + text + L"\r\n";
    const std::string bytes = ToUtf8(line);
    CScopedFileHandle file(::CreateFileW((GetModuleFolder() + L"\\demo.log").c_str(), FILE_APPEND_DATA,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr));
    if (!file) return;
    DWORD written = 0;
    ::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// The updater's token: the text between the first and the second "/" of its command line.
std::wstring TokenOf(const std::wstring& commandLine) {
    std::vector<std::wstring> pieces;
    std::wstring piece;
    for (wchar_t c : commandLine + L"/") {
        if (c != L'/') {
            piece += c;
        } else if (!piece.empty()) {
            pieces.push_back(piece);
            piece.clear();
        }
    }
    return pieces.size() >= 2 ? pieces[1] : std::wstring();
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const std::wstring commandLine = ::GetCommandLineW();
    Log(L"started as " + commandLine);

    wchar_t patch[1024] = {};
    ::GetPrivateProfileStringW(L"Velmora", L"PatchAddress", L"", patch, 1024, (GetModuleFolder() + L"\\Velmora.ini").c_str());
    const std::wstring token = TokenOf(commandLine);
    std::wstring command = L"Sandrel.exe " + std::wstring(patch) + L"&" + token;
    Log(L"starting the self-patcher: " + command);

    std::vector<wchar_t> buffer(command.begin(), command.end());
    buffer.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!::CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr,
                          &startup, &process)) {
        Log(L"the self-patcher did not start (error " + std::to_wstring(::GetLastError()) + L")");
        return 1;
    }
    ::CloseHandle(process.hThread);
    CScopedKernelHandle patcher(process.hProcess);
    ::WaitForSingleObject(patcher.Get(), INFINITE);
    Log(L"the self-patcher ended and left this version running: nothing newer to install");
    Log(L"done (the real updater would now go on to the tray)");
    return 0;
}
