#pragma once
// The settings window's access to TarvexDB.dat: only a file that exists in
// the folder is opened; a folder without one is left as it is (no file of
// defaults is made there).
#include "shell/settings/IConnectionFileOpener.h"

class CConnectionFileOpener : public IConnectionFileOpener {
public:
    std::unique_ptr<IDBConnectionInfo> Open(const std::wstring& folder) override;
};
