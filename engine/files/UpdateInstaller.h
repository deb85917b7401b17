#pragma once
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
    // anything else is left alone. True when it was registered.
    static bool RegisterComponent(const std::wstring& filePath);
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
