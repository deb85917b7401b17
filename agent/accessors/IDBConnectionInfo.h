#pragma once
// The product database's connection settings in TarvexDB.dat (user id,
// password, server, port, database), read and written by the update agent,
// the informer and the settings windows. Made by CDBConnectionInfoFactory; the
// creator owns the result and frees it with SafeDelete. One thread at a time;
// several objects may be open on the same file. Nothing raises.
#include <string>

class IDBConnectionInfo {
public:
    virtual ~IDBConnectionInfo() {}

    // The folder the object was made for, as given.
    virtual std::wstring GetFolder() = 0;
    // "server=%s,%d;database=%s;user id=%s;password=%s;Connect Timeout=60"
    virtual std::wstring GetConnectionString() = 0;
    virtual std::wstring GetUserID() = 0;
    virtual std::wstring GetPassword() = 0;
    virtual std::wstring GetServer() = 0;
    virtual unsigned short GetPort() = 0;
    virtual std::wstring GetDatabase() = 0;
    // Each setter stores its field (texts cut to the field's width) and
    // rewrites the whole file; false when the file was not written.
    virtual bool SetUserID(const std::wstring& userId) = 0;
    virtual bool SetPassword(const std::wstring& password) = 0;
    virtual bool SetServer(const std::wstring& server) = 0;
    virtual bool SetPort(unsigned short port) = 0;
    virtual bool SetDatabase(const std::wstring& database) = 0;
};
