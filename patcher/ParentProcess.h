#pragma once
#include <windows.h>
#include <tlhelp32.h>

#include <string>

#include "base/core/ScopedHandle.h"

// The program file name of the updater that starts the self-patcher.
extern const wchar_t* const kUpdaterFileName;  // "Velmora.exe"

// The tool-help entry of this process (found through the kernel's tool-help
// functions, looked up by name); true when found with a non-zero parent id.
bool GetParentProcessEntry(PROCESSENTRY32W& entry);

// The process that started this one, opened to be ended and started again.
class CParentProcess {
public:
    CParentProcess() = default;
    CParentProcess(const CParentProcess&) = delete;
    CParentProcess& operator=(const CParentProcess&) = delete;

    // Opens the process with that id and reads its program path. False when it
    // cannot be opened or read, or when it was created after this process: the
    // id then names another program that reused it, not the parent.
    bool Open(DWORD processId);
    bool IsOpen() const { return m_process.IsValid(); }
    // The parent's program file, full path.
    const std::wstring& GetProgramPath() const { return m_programPath; }
    // True when the parent runs the updater's program (file name, any case).
    bool IsUpdater() const;
    // Ends the parent with exit code 0 and waits (at most waitMs) until it is gone
    // and its files are free; true when ending succeeded.
    bool End(DWORD waitMs);

private:
    CScopedKernelHandle m_process;
    std::wstring m_programPath;
};
