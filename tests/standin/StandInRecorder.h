#pragma once
// Test side of the updater stand-in: where it records, how the test waits for it.
#include <windows.h>

#include <string>
#include <vector>

#include "base/core/ScopedHandle.h"

namespace testsupport {

// Sets the stand-in's environment for the programs this test process starts
// (log file, signal semaphore, quit event) and reads what they recorded.
// Clears the variables again on destruction and sets the quit event.
class CStandInRecorder {
public:
    // logFolder: where the record file goes.
    explicit CStandInRecorder(const std::wstring& logFolder);
    ~CStandInRecorder();
    CStandInRecorder(const CStandInRecorder&) = delete;
    CStandInRecorder& operator=(const CStandInRecorder&) = delete;

    // Waits until count more lines were recorded since the last wait; false on time-out.
    bool WaitForLines(int count, DWORD timeoutMs);
    // Every recorded line, in order.
    std::vector<std::wstring> Lines() const;
    // The "start" lines only, split into {pid, show, command line}.
    struct Start {
        DWORD pid;
        int show;
        std::wstring commandLine;
    };
    std::vector<Start> Starts() const;
    // Lets every stand-in that waits for it end.
    void Quit();
    // Makes the next stand-in start the self-patcher with this patch address ("" for none).
    void SetPatchAddress(const std::wstring& patch);
    // From now on, every dialog window that a program started from this test
    // creates is recorded as "window|<pid>|<program file name>" (a global hook).
    bool WatchDialogs();
    // The program file names of the recorded dialog windows, in order.
    std::vector<std::wstring> DialogPrograms() const;

private:
    std::wstring m_log;
    CScopedKernelHandle m_signal;
    CScopedKernelHandle m_quit;
    CScopedLibrary m_watch;
    HHOOK m_hook = nullptr;
};

// Copies a file; false when that fails.
bool CopyFileTo(const std::wstring& from, const std::wstring& to);
// Folder of the running test program (the build's bin folder).
std::wstring BinFolder();
// Starts a command line in a folder; the process handle (null on failure).
HANDLE StartProcess(const std::wstring& commandLine, const std::wstring& folder);
// Starts, waits at most timeoutMs and gives the exit code; false when it did not start or end.
bool RunProcess(const std::wstring& commandLine, const std::wstring& folder, DWORD timeoutMs, DWORD* exitCode);

}  // namespace testsupport
