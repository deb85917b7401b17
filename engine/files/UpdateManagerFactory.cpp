/*
 * Makes CUpdateManager objects behind the IUpdateManager interface. The two-argument form passes
 * default options, and any exception while constructing becomes a null result.
 */
#include "engine/files/UpdateManagerFactory.h"

#include <new>

#include "base/core/SafeDelete.h"
#include "engine/files/UpdateManager.h"

IUpdateManager* CUpdateManagerFactory::CreateInstance(const std::wstring& serverUrl,
                                                      const std::wstring& installFolder) {
    return CreateInstance(serverUrl, installFolder, UPDATE_MANAGER_OPTIONS());
}

IUpdateManager* CUpdateManagerFactory::CreateInstance(const std::wstring& serverUrl,
                                                      const std::wstring& installFolder,
                                                      const UPDATE_MANAGER_OPTIONS& options) {
    try {
        return new CUpdateManager(serverUrl, installFolder, options);
    } catch (...) {
        return nullptr;
    }
}

void CUpdateManagerFactory::DestroyInstance(IUpdateManager** manager) { SafeDelete(manager); }
