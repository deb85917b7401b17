#pragma once
#include <string>

#include "agent/accessors/IDBConnectionInfo.h"

// Opens TarvexDB.dat of a folder. Constructed on the stack, used and let go.
class CDBConnectionInfoFactory {
public:
    CDBConnectionInfoFactory();
    virtual ~CDBConnectionInfoFactory() {}

    // folder null or empty: the registry value ExecuteDir (current user, then
    // machine). A missing file is written with the defaults. Null when there
    // is no folder, or the file cannot be read and does not exist, or a new
    // file cannot be written.
    IDBConnectionInfo* CreateInstance(const wchar_t* folder);

private:
    std::wstring m_folder;
};
