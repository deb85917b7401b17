/*
 * Starts a command line with STARTF_USESIZE and STARTF_USEPOSITION flags.
 */
#include "patcher/LaunchCommandLine.h"

#include <windows.h>

#include "shell/os/CommandLineStart.h"

bool LaunchCommandLine(const std::wstring& commandLine) {
    return StartCommandLine(commandLine, STARTF_USESIZE | STARTF_USEPOSITION);
}
