#include "patcher/LaunchCommandLine.h"

#include <windows.h>

#include <vector>

bool LaunchCommandLine(const std::wstring& commandLine) {
    // CreateProcess takes at most 32767 characters with the terminating zero.
    if (commandLine.empty() || commandLine.size() > 32766) return false;
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESIZE | STARTF_USEPOSITION;
    PROCESS_INFORMATION process = {};
    if (!::CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return false;
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return true;
}
