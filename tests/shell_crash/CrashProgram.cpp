// Test program for the crash report (copied beside its report as Velmora.exe).
//   velmora_crasher.exe <kind>  installs the crash filters, holds the mutex named
//                               by VELMORA_CRASH_MUTEX as its single-instance
//                               mutex and crashes on a worker thread:
//                               null | access | overflow | cxx
//   velmora_crasher.exe unfiltered  crashes by an access violation without
//                               installing any filter
//   velmora_crasher.exe         (the restart) appends "start|<command line>|first"
//                               (or "|second" when the mutex was still held) to
//                               VELMORA_CRASH_LOG, releases the semaphore named by
//                               VELMORA_CRASH_SIGNAL, and waits at most two minutes
//                               for the event named by VELMORA_CRASH_QUIT.
#include <windows.h>

#include <stdexcept>
#include <string>

#include "base/core/ScopedHandle.h"
#include "base/core/StringConvert.h"
#include "shell/crash/CrashReport.h"
#include "shell/crash/CrashRestart.h"

namespace {

const int kProbeAhead = 12 * 1024;

std::wstring Env(const wchar_t* name) {
    wchar_t buffer[1024];
    DWORD n = ::GetEnvironmentVariableW(name, buffer, 1024);
    return (n == 0 || n >= 1024) ? std::wstring() : std::wstring(buffer, n);
}

int RecordRestart() {
    const std::wstring mutexName = Env(L"VELMORA_CRASH_MUTEX");
    CScopedKernelHandle mutex(::CreateMutexW(nullptr, FALSE, mutexName.c_str()));
    const bool first = mutex && ::GetLastError() != ERROR_ALREADY_EXISTS;
    const std::string line =
        ToUtf8(std::wstring(L"start|") + ::GetCommandLineW() + (first ? L"|first\n" : L"|second\n"));
    {
        CScopedFileHandle log(::CreateFileW(Env(L"VELMORA_CRASH_LOG").c_str(), FILE_APPEND_DATA,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr));
        DWORD written = 0;
        if (log) ::WriteFile(log.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    }
    CScopedKernelHandle signal(::OpenSemaphoreW(SEMAPHORE_MODIFY_STATE, FALSE, Env(L"VELMORA_CRASH_SIGNAL").c_str()));
    if (signal) ::ReleaseSemaphore(signal.Get(), 1, nullptr);
    CScopedKernelHandle quit(::OpenEventW(SYNCHRONIZE, FALSE, Env(L"VELMORA_CRASH_QUIT").c_str()));
    if (quit) ::WaitForSingleObject(quit.Get(), 120000);
    return 0;
}

__attribute__((noinline)) void CrashOnNullCall() {
    void (*volatile call)() = nullptr;
    call();
}

__attribute__((noinline)) void CrashByAccessViolation() {
    // A reserved page that was never committed.
    volatile int* page = static_cast<volatile int*>(::VirtualAlloc(nullptr, 4096, MEM_RESERVE, PAGE_NOACCESS));
    page[1] = 7;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
__attribute__((noinline)) int RecurseUntilOverflow(int depth) {
    volatile char block[3072];
    block[0] = static_cast<char>(depth);
    // Probes the stack ahead as the check of a large frame does: the overflow is
    // noticed while this thread has only a few pages of stack left.
    volatile char* ahead = block - kProbeAhead;
    block[1] = *ahead;
    return RecurseUntilOverflow(depth + 1) + block[0] + block[1];
}
#pragma GCC diagnostic pop

__attribute__((noinline)) void ThrowUncaught() { throw std::runtime_error("nobody catches this"); }

DWORD WINAPI CrashThread(void* argument) {
    const std::wstring kind = static_cast<const wchar_t*>(argument);
    if (kind == L"null") CrashOnNullCall();
    if (kind == L"access") CrashByAccessViolation();
    if (kind == L"overflow") return static_cast<DWORD>(RecurseUntilOverflow(0));
    if (kind == L"cxx") ThrowUncaught();
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return RecordRestart();
    if (std::wstring(argv[1]) == L"unfiltered") {
        CrashByAccessViolation();
        return 3;
    }
    InstallRestartFilter();
    InstallReportFilter();
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, Env(L"VELMORA_CRASH_MUTEX").c_str());
    SetRestartMutex(mutex);
    CScopedKernelHandle worker(::CreateThread(nullptr, 0, CrashThread, argv[1], 0, nullptr));
    if (!worker) return 2;
    ::WaitForSingleObject(worker.Get(), INFINITE);
    return 3;  // the worker did not crash
}
