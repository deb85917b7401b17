#include "shell/crash/CrashRestart.h"

#include <string>
#include <vector>

#include "shell/os/CommandLineStart.h"
#include "shell/crash/CrashHelperThread.h"
#include "shell/crash/ExceptionDlg.h"

namespace {

LPTOP_LEVEL_EXCEPTION_FILTER g_previousFilter = nullptr;
volatile LONG g_restarting = 0;
HANDLE volatile g_restartMutex = nullptr;

std::wstring ProgramPath() {
    std::vector<wchar_t> buffer(2000);
    DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0 || n >= buffer.size()) return std::wstring();
    return std::wstring(buffer.data(), n);
}

bool StartWithoutFlags(const std::wstring& commandLine) { return StartCommandLine(commandLine); }

DWORD WINAPI NoticeAndRestart(void*) {
    CExceptionDlg notice(nullptr);
    // No notice on screen counts as a countdown that ran out.
    if (notice.DoModal() == IDCANCEL) return 0;
    RestartProgram();
    return 0;
}

}  // namespace

void InstallRestartFilter() {
    StartCrashHelperThread();
    g_previousFilter = ::SetUnhandledExceptionFilter(RestartFilter);
}

void SetRestartMutex(HANDLE mutex) { g_restartMutex = mutex; }

bool RestartProgram(bool (*start)(const std::wstring& commandLine)) {
    // The new process must be able to take the mutex as the first instance.
    HANDLE mutex = ::InterlockedExchangePointer(const_cast<HANDLE*>(&g_restartMutex), nullptr);
    if (mutex) ::CloseHandle(mutex);
    const std::wstring program = ProgramPath();
    if (program.empty()) return false;
    return (start ? start : StartWithoutFlags)(L"\"" + program + L"\"");
}

LONG WINAPI RestartFilter(EXCEPTION_POINTERS*) {
    if (::InterlockedCompareExchange(&g_restarting, 1, 0) != 0) {
        for (;;) ::Sleep(INFINITE);
    }
    RunOnCrashHelperThread(NoticeAndRestart, nullptr);
    // The crashed process runs no exit handlers: they could wait on what it held.
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(-1));
    for (;;) ::Sleep(INFINITE);
}
