#pragma once
#include <string>

// The self-patcher's command line: the patch address, optionally followed by
// "&" and a token that the updater wants back when it is restarted.
struct PATCH_COMMAND_LINE {
    std::wstring patchAddress;  // the text before the first "&"
    std::wstring token;         // between the first and the second "&"; empty when none
};

// Splits the command line; false when its address names no http:// or https:// server
// (an empty command line, a user's double click), and nothing may be fetched.
bool ParsePatchCommandLine(const wchar_t* commandLine, PATCH_COMMAND_LINE& parsed);

// The server folder of the self-patcher's catalog and files: the patch address and "/Sandrel".
std::wstring PatchUpdateUrl(const std::wstring& patchAddress);

// The updater's restart command: its program path in double quotes, then
// " /" and the token when a token was given. Built at its full length.
std::wstring BuildRestartCommandLine(const std::wstring& programPath, const std::wstring& token);
