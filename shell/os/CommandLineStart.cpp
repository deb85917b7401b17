/*
 * Starts a process from a complete command line and closes both returned handles at once. No
 * application name is passed, so the system takes the executable from the line itself.
 */
#include "shell/os/CommandLineStart.h"

#include <vector>

namespace {

// CreateProcess takes at most 32767 characters with the terminating zero.
const size_t kMaxCommandLine = 32766;

}  // namespace

bool StartCommandLine(const std::wstring& commandLine, DWORD startupFlags) {
    if (commandLine.empty() || commandLine.size() > kMaxCommandLine) return false;
    // CreateProcessW may write into the command line, so it gets a writable copy with its own
    // terminating zero.
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = startupFlags;
    PROCESS_INFORMATION process = {};
    // Handles are not inherited. The child gets the caller's environment and current directory.
    if (!::CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return false;
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return true;
}
