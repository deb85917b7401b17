/*
 * Finds this process's parent in a Toolhelp process snapshot, opens it, and checks that it is
 * older than this process. IsUpdater then compares the parent's image file name with the
 * updater's, and End terminates the parent and waits for it. GetParentProcessEntry returns false
 * on non-NT systems or when the snapshot functions cannot be found. IsUpdater and End return true
 * only after a successful Open.
 */
#include "patcher/ParentProcess.h"

#include <vector>

#include "base/core/PathFunctions.h"
#include "shell/os/OSVersion.h"

const wchar_t* const kUpdaterFileName = L"Velmora.exe";

namespace {

typedef HANDLE(WINAPI* CreateSnapshotFn)(DWORD, DWORD);
typedef BOOL(WINAPI* ProcessWalkFn)(HANDLE, PROCESSENTRY32W*);

ULONGLONG CreationTime(HANDLE process) {
    FILETIME creation = {}, exit = {}, kernel = {}, user = {};
    if (!::GetProcessTimes(process, &creation, &exit, &kernel, &user)) return 0;
    return (static_cast<ULONGLONG>(creation.dwHighDateTime) << 32) | creation.dwLowDateTime;
}

}  // namespace

bool GetParentProcessEntry(PROCESSENTRY32W& entry) {
    if (!COSVersion().IsNT()) return false;
    HMODULE kernel = ::GetModuleHandleW(L"Kernel32.DLL");
    if (!kernel) return false;
    // Resolved at run time, so a missing export makes the call return false.
    auto createSnapshot = reinterpret_cast<CreateSnapshotFn>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "CreateToolhelp32Snapshot")));
    auto first = reinterpret_cast<ProcessWalkFn>(reinterpret_cast<void*>(::GetProcAddress(kernel, "Process32FirstW")));
    auto next = reinterpret_cast<ProcessWalkFn>(reinterpret_cast<void*>(::GetProcAddress(kernel, "Process32NextW")));
    if (!createSnapshot || !first || !next) return false;
    CScopedFileHandle snapshot(createSnapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return false;
    const DWORD self = ::GetCurrentProcessId();
    PROCESSENTRY32W current = {};
    current.dwSize = sizeof(current);
    for (BOOL more = first(snapshot.Get(), &current); more; more = next(snapshot.Get(), &current)) {
        if (current.th32ProcessID == self) {
            // A parent id of 0 means there is no parent to report.
            if (current.th32ParentProcessID == 0) return false;
            entry = current;
            return true;
        }
        // dwSize is set again before each walk call, since the walk functions read it.
        current.dwSize = sizeof(current);
    }
    return false;
}

bool CParentProcess::Open(DWORD processId) {
    m_process.Reset();
    m_programPath.clear();
    // Rights for reading the image path, terminating and waiting.
    CScopedKernelHandle process(::OpenProcess(
        PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, processId));
    if (!process) return false;
    // A parent is older than its child; a younger process only reused the id.
    const ULONGLONG parentCreated = CreationTime(process.Get());
    const ULONGLONG selfCreated = CreationTime(::GetCurrentProcess());
    // A zero time means it could not be read. A parent created after this process only reused the
    // id.
    if (parentCreated == 0 || selfCreated == 0 || parentCreated > selfCreated) return false;
    // The buffer starts at MAX_PATH and doubles on ERROR_INSUFFICIENT_BUFFER. It gives up once the
    // size reaches 32768, so 260 grows to 33,280 at most.
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        DWORD size = static_cast<DWORD>(path.size());
        if (::QueryFullProcessImageNameW(process.Get(), 0, path.data(), &size)) {
            m_programPath.assign(path.data(), size);
            break;
        }
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || path.size() >= 32768) return false;
        path.resize(path.size() * 2);
    }
    m_process = std::move(process);
    return true;
}

bool CParentProcess::IsUpdater() const {
    return IsOpen() && ::lstrcmpiW(GetFileNameFromPath(m_programPath).c_str(), kUpdaterFileName) == 0;
}

bool CParentProcess::End(DWORD waitMs) {
    if (!IsOpen() || !::TerminateProcess(m_process.Get(), 0)) return false;
    ::WaitForSingleObject(m_process.Get(), waitMs);
    return true;
}
