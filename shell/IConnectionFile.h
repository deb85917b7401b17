#pragma once
// The connection-settings file of one install folder, as the settings window
// reads and writes it. Made by an IConnectionFileOpener, owned by the caller,
// used on one thread.
#include <windows.h>

#include <memory>
#include <string>

class IConnectionFile {
public:
    virtual ~IConnectionFile() = default;
    virtual std::wstring GetFolder() = 0;
    virtual std::wstring GetServer() = 0;
    virtual WORD GetPort() = 0;
    virtual std::wstring GetUserID() = 0;
    virtual std::wstring GetPassword() = 0;
    // Each setter stores the whole file; true when it was written.
    virtual bool SetServer(const std::wstring& server) = 0;
    virtual bool SetPort(WORD port) = 0;
    virtual bool SetUserID(const std::wstring& userId) = 0;
    virtual bool SetPassword(const std::wstring& password) = 0;
};

class IConnectionFileOpener {
public:
    virtual ~IConnectionFileOpener() = default;
    // The file of the folder (a path, never empty); null when it cannot be opened.
    virtual std::unique_ptr<IConnectionFile> Open(const std::wstring& folder) = 0;
};
