/*
 * Builds the updater's path in the launcher's folder and starts it with the launcher's arguments.
 * OS codes 13 and 14 go through the shell's "runas" verb; every other code uses a plain command
 * line.
 */
#include "launcher/UpdaterStart.h"

#include <windows.h>
#include <shellapi.h>

#include "base/core/PathFunctions.h"
#include "shell/os/CommandLineStart.h"

const wchar_t* const kUpdaterProgramName = L"Velmora.exe";

std::wstring UpdaterProgramPath(const std::wstring& launcherFolder) {
    std::wstring path = launcherFolder;
    AppendBackslash(path);
    return path + kUpdaterProgramName;
}

std::wstring BuildUpdaterCommand(const std::wstring& programPath, const std::wstring& arguments) {
    // Quoted, so a folder path with spaces stays one program path.
    std::wstring command = L"\"" + programPath + L"\"";
    if (!arguments.empty()) command += L" " + arguments;
    return command;
}

bool RunElevated(const std::wstring& program, const std::wstring& arguments) {
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    // No error dialog from the shell, and the call waits for a DDE conversation to finish before
    // returning.
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_FLAG_DDEWAIT;
    info.hwnd = nullptr;
    info.lpVerb = L"runas";
    info.lpFile = program.c_str();
    // An empty argument string is passed as null.
    info.lpParameters = arguments.empty() ? nullptr : arguments.c_str();
    info.nShow = SW_SHOWNORMAL;
    return ::ShellExecuteExW(&info) != FALSE;
}

bool StartUpdater(const std::wstring& launcherFolder, const std::wstring& arguments, int osCode) {
    const std::wstring program = UpdaterProgramPath(launcherFolder);
    // The two codes that get the elevated start.
    if (osCode == 13 || osCode == 14) return RunElevated(program, arguments);
    return StartCommandLine(BuildUpdaterCommand(program, arguments));
}
