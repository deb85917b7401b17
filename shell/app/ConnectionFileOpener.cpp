/*
 * Checks that the folder holds the connection file as a regular file before handing the folder to
 * the connection-info factory; otherwise it answers null.
 */
#include "shell/app/ConnectionFileOpener.h"

#include <windows.h>

#include "agent/accessors/DBConnectionInfoFactory.h"

std::unique_ptr<IDBConnectionInfo> CConnectionFileOpener::Open(const std::wstring& folder) {
    if (folder.empty()) return nullptr;
    std::wstring file = folder;
    if (file.back() != L'\\' && file.back() != L'/') file += L'\\';
    file += L"TarvexDB.dat";
    const DWORD attributes = ::GetFileAttributesW(file.c_str());
    // A missing path and a directory of that name both count as no file.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return nullptr;
    CDBConnectionInfoFactory factory;
    return std::unique_ptr<IDBConnectionInfo>(factory.CreateInstance(folder.c_str()));
}
