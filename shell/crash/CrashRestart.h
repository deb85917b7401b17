#pragma once
// Restart filter: the last step of a crash. It shows the crash notice
// (CExceptionDlg, a ten-second countdown) on a helper thread and waits for it;
// when the notice ends with OK (or the countdown runs out, or no notice can be
// shown) it closes the single-instance mutex handed over by SetRestartMutex and
// starts the program again without arguments. Then the process ends with exit
// code -1. A crash on a second thread meanwhile waits for that end.
#include <windows.h>

#include <string>

// Installs RestartFilter; called once, before InstallReportFilter.
void InstallRestartFilter();
// Never returns.
LONG WINAPI RestartFilter(EXCEPTION_POINTERS* pointers);
// The single-instance mutex that the program holds: closed before the new
// process starts, so that the new process is the first instance. Not owned
// otherwise; null for none.
void SetRestartMutex(HANDLE mutex);

// The restart itself: closes the mutex handed over by SetRestartMutex, then
// starts the program's own file in quotes, without arguments, through start
// (StartCommandLine when null). The start's result.
bool RestartProgram(bool (*start)(const std::wstring& commandLine) = nullptr);
