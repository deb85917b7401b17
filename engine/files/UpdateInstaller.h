#pragma once
#include <windows.h>

#include <string>

#include "base/core/CritSec.h"
#include "base/core/Thread.h"

class CUpdateManager;
class IUpdateInstallListener;

// Unpacks every downloaded archive of the manager's update file list into its
// folder, deletes it, and then registers the COM components among the files.
// Runs on its own thread when given a listener, else on the caller's thread.
class CUpdateInstaller : public bcl::CThread {
public:
    explicit CUpdateInstaller(CUpdateManager& manager) : m_manager(manager) {}

    // With a listener: starts the thread (the handle of a finished one is
    // closed first) and returns true. Without: installs here and returns
    // false when a file failed to install (a cancel is no failure).
    bool Start(IUpdateInstallListener* listener);
    // The listener hears nothing more (the manager is going away).
    void DetachListener();

    // Extracts the archive's first entry into the archive's folder and
    // deletes the archive on success. CZipException passes to the caller.
    static bool ExtractZip(const std::wstring& archivePath);
    // Registers a ".dll" or ".ocx" (any case) through DllRegisterServer;
    // anything else is left alone. True when it was registered. A component
    // built for the other bitness cannot load here: the system's regsvr32 of
    // its bitness registers it, and when that fails `failure` (when given)
    // gets a line for the log.
    static bool RegisterComponent(const std::wstring& filePath, std::wstring* failure = nullptr);
    // The machine type of a PE file (IMAGE_FILE_MACHINE_I386, _AMD64, ...);
    // 0 when the file is no PE file.
    static WORD ReadMachineType(const std::wstring& filePath);
    // Runs "<regsvr32 of that bitness> /s <file>" and waits for it; true when
    // it ended with 0, else `failure` says why.
    static bool RegisterOtherBitness(const std::wstring& filePath, WORD machine, std::wstring& failure);
    // Loads the file (its folder searched first), calls the export without
    // arguments and unloads it; true when the export returned success.
    static bool CallExport(const std::wstring& filePath, const char* exportName);

protected:
    DWORD Run() override;

private:
    // Runs the installation; false when a file failed to install.
    bool InstallFiles();
    IUpdateInstallListener* Listener();

    CUpdateManager& m_manager;
    bcl::CCritSec m_lock;
    IUpdateInstallListener* m_listener = nullptr;
};
