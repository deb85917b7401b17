#pragma once
#include <string>

#include "engine/files/IUpdateManager.h"
#include "engine/files/UpdateManagerOptions.h"

// Makes file update managers. The creator owns the result and releases it
// with SafeDelete or DestroyInstance.
class CUpdateManagerFactory {
public:
    virtual ~CUpdateManagerFactory() {}

    // Null when the manager cannot be made.
    IUpdateManager* CreateInstance(const std::wstring& serverUrl, const std::wstring& installFolder);
    IUpdateManager* CreateInstance(const std::wstring& serverUrl, const std::wstring& installFolder,
                                   const UPDATE_MANAGER_OPTIONS& options);
    void DestroyInstance(IUpdateManager** manager);
};
