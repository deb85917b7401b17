#pragma once
// Registration of the components the updater relies on. Libraries are loaded
// only by their full path (the system folder, or a path the caller names):
// nothing is looked for along the search path.
#include <windows.h>

#include <string>

class CComponentRegistration {
public:
    // "<system folder>\<name>".
    static std::wstring SystemFolderFile(const std::wstring& name);

    // Loads the library by its full path, calls its "DllRegisterServer" and
    // frees it. False for a path that is not absolute, a library that does not
    // load, lacks the export, or whose call fails; with trace, a failure also
    // writes "DLLRegisterServer() Failed.\n" to the debugger output.
    static bool RegisterServerDll(const std::wstring& fullPath, bool trace = true);

    // True when the ProgID resolves to a class id; otherwise the library of
    // that name in the system folder is registered (when it is there) and the
    // ProgID looked up again.
    static bool IsComClassAvailable(const std::wstring& progId, const std::wstring& libraryName);

    // The .NET 2.0 folder: the machine value "InstallRoot" of
    // "SOFTWARE\Microsoft\.NETFramework" and "v2.0.50727"; empty when unreadable.
    static std::wstring DotNet20Folder();
    // The registration tool's command line for Ostrabridge.dll of the program
    // folder, both paths quoted; empty when the .NET folder is unknown.
    static std::wstring OstrabridgeCommandLine(const std::wstring& programFolder, const std::wstring& dotNetFolder);
    // Starts that command hidden without waiting; false when the step is
    // skipped (no .NET folder) or nothing started.
    static bool RegisterOstrabridge(const std::wstring& programFolder);

    // "<common files>\System\ado\msado15.dll".
    static std::wstring AdoLibraryPath();
};
