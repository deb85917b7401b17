#pragma once
// Crash report: a process-wide unhandled-exception filter that appends one
// block of 8-bit text about the fault to the report file beside the program
// (the program's path with its extension replaced by "rpt") and then hands
// the exception to the filter that was in force before it (the restart
// filter of CrashRestart.h when the start-up installed both in order).
//
// The filter runs on the thread that raised the exception; the block is
// written on a helper thread that it waits for, so that a thread whose stack
// is used up still gets its report. Blocks of crashes on several threads are
// written one after the other.
#include <windows.h>

// Installs ReportFilter and computes the report path. Called once, after
// InstallRestartFilter.
void InstallReportFilter();
// The report filter: its predecessor's result, or EXCEPTION_CONTINUE_SEARCH.
LONG WINAPI ReportFilter(EXCEPTION_POINTERS* pointers);

// The report path for a program path: the extension after the file name's last
// dot, when it is at least three characters long, becomes "rpt"; any other path
// stays as it is. out receives at most size-1 characters.
void MakeReportPath(const char* programPath, char* out, size_t size);
// The report path computed by InstallReportFilter (empty before).
const char* GetReportPath();

// The name of an exception code: the EXCEPTION_ constant's name without its
// prefix, or the system's message text for other codes (empty when none).
const char* GetExceptionName(DWORD code);
// The module that holds an address, its section (1-based) and the offset in
// that section. False, with nothing written, when the address lies in no
// loaded image or in none of its sections.
bool GetLogicalAddress(const void* address, char* modulePath, DWORD pathLength, DWORD& section,
                       DWORD& offset);
// Formats at most 1023 characters, sends them to the debugger output and
// writes them to the file; the number of characters.
int WriteReportLine(HANDLE file, const char* format, ...);
// "Call stack:" and one line per frame of the walk from the context. The
// context is the one of the thread crashingThread (a handle to it).
void WriteCallStack(HANDLE file, const CONTEXT* context, HANDLE crashingThread);
// One whole block for the exception.
void WriteReport(HANDLE file, const EXCEPTION_POINTERS* pointers, HANDLE crashingThread);
