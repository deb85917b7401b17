#pragma once
#include <string>

#include "agent/accessors/IUpdateDBAccessor.h"

// Makes product-database accessors.
class CUpdateDBAccessorFactory {
public:
    virtual ~CUpdateDBAccessorFactory() {}

    // Connects with the connection string (OLE DB form, as the agent builds it,
    // or ODBC), the user and the password, and creates SUPD_H, SUPD_D and
    // TU_SUPD_H when they are missing. Null when any of it fails.
    static IUpdateDBAccessor* CreateInstance(const std::wstring& connectionString, const std::wstring& user,
                                             const std::wstring& password);
};
