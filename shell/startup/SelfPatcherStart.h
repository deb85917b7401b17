#pragma once
// Starting the self-patcher Sandrel.exe from the program folder and waiting for it.
//
// Its command line is the full path in double quotes, a blank, the patch
// address, "&" and the token, the argument unquoted as the self-patcher reads
// it (everything before the first "&" is the address). The wait runs on the
// user-interface thread and keeps its messages flowing, up to a limit.
#include <windows.h>

#include <string>

class CSelfPatcherStart {
public:
    enum Result { kNotStarted, kEnded, kTimedOut, kQuit };

    // The text after the program path of a command line (quoted or not),
    // with its leading blanks.
    static std::wstring ArgumentsOf(const std::wstring& commandLine);
    // True when the arguments (not the program path) hold "auto".
    static bool AsksForAuto(const std::wstring& commandLine);
    // The token the updater was started with: the text after the first "/" of
    // the arguments up to the next "/", without surrounding blanks; empty when none.
    static std::wstring TokenOf(const std::wstring& commandLine);
    // A token or address that would change how the self-patcher reads its
    // command line is refused: blanks, quotes, "&" (and, in the address, no
    // http:// or https:// server).
    static bool IsSafeToken(const std::wstring& token);
    static bool IsSafeAddress(const std::wstring& address);
    // False (and nothing built) when the address or the token is refused.
    static bool BuildCommandLine(const std::wstring& programFolder, const std::wstring& patchAddress,
                                 const std::wstring& token, std::wstring& commandLine);

    // Starts the command line detached and waits for the process to end while
    // dispatching this thread's messages, at most limitMs. A WM_QUIT met while
    // waiting is posted again and ends the wait (kQuit).
    static Result RunAndWait(const std::wstring& commandLine, DWORD limitMs);

    // The limit of the updater's waits for the self-patcher.
    static const DWORD kWaitLimitMs = 10 * 60 * 1000;
};
