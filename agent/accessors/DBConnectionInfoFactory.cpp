/*
 * Chooses a folder and returns an opened connection-settings object, or null.
 */
#include "agent/accessors/DBConnectionInfoFactory.h"

#include <new>

#include "agent/accessors/DBConnectionInfo.h"
#include "base/core/RegistryFunctions.h"

CDBConnectionInfoFactory::CDBConnectionInfoFactory() {}

IDBConnectionInfo* CDBConnectionInfoFactory::CreateInstance(const wchar_t* folder) {
    // A null or empty folder falls back to GetExecuteDir; an empty result there means no object at
    // all.
    m_folder = folder && *folder ? folder : GetExecuteDir();
    if (m_folder.empty()) return nullptr;
    CDBConnectionInfo* info = new (std::nothrow) CDBConnectionInfo(m_folder);
    // An object whose Open fails is deleted here. The caller gets an opened object or null.
    if (info && !info->Open()) {
        delete info;
        info = nullptr;
    }
    return info;
}
