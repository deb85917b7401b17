#pragma once
// Opens the connection-settings file of one install folder for the settings
// window. Used on the user-interface thread; the caller owns the result.
#include <memory>
#include <string>

#include "agent/accessors/IDBConnectionInfo.h"

class IConnectionFileOpener {
public:
    virtual ~IConnectionFileOpener() = default;
    // The file of the folder (a path, never empty); null when it cannot be opened.
    virtual std::unique_ptr<IDBConnectionInfo> Open(const std::wstring& folder) = 0;
};
