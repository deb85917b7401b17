#include "launcher/UpdaterStart.h"

#include <windows.h>
#include <shellapi.h>

#include <vector>

#include "base/PathFunctions.h"

const wchar_t* const kUpdaterProgramName = L"Velmora.exe";

namespace {

// CreateProcess takes at most 32767 characters with the terminating zero.
const size_t kMaxCommandLine = 32766;

}  // namespace

std::wstring UpdaterProgramPath(const std::wstring& launcherPath) {
    return ExtractFolder(launcherPath) + L"\\" + kUpdaterProgramName;
}

std::wstring BuildUpdaterCommand(const std::wstring& programPath, const std::wstring& arguments) {
    std::wstring command = L"\"" + programPath + L"\"";
    if (!arguments.empty()) command += L" " + arguments;
    return command;
}

bool RunElevated(const std::wstring& program, const std::wstring& arguments) {
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_FLAG_DDEWAIT;
    info.hwnd = nullptr;
    info.lpVerb = L"runas";
    info.lpFile = program.c_str();
    info.lpParameters = arguments.empty() ? nullptr : arguments.c_str();
    info.nShow = SW_SHOWNORMAL;
    return ::ShellExecuteExW(&info) != FALSE;
}

bool RunCommand(const std::wstring& command) {
    if (command.empty() || command.size() > kMaxCommandLine) return false;
    std::vector<wchar_t> buffer(command.begin(), command.end());
    buffer.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!::CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process)) {
        return false;
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return true;
}

bool StartUpdater(const std::wstring& launcherPath, const std::wstring& arguments, int osCode) {
    const std::wstring program = UpdaterProgramPath(launcherPath);
    if (osCode == 13 || osCode == 14) return RunElevated(program, arguments);
    return RunCommand(BuildUpdaterCommand(program, arguments));
}
