#pragma once
#include <string>

// The client's view of an installation (IUpdateManager::StartInstall).
// Called on the manager's installer thread (COM initialised, apartment model);
// the listener is not owned and must outlive the installation. Exactly one of
// Complete, Error and Stopped ends every installation, after all its progress
// reports.
class IUpdateInstallListener {
public:
    virtual ~IUpdateInstallListener() {}
    virtual void OnFileInstallProgress(const std::wstring& archivePath, int number, int count) {}
    virtual void OnFileInstallComplete() {}
    virtual void OnFileInstallError(const std::wstring& text) {}
    virtual void OnFileInstallStopped() {}
};
