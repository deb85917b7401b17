#pragma once
#include <string>

#include "agent/accessors/IDBConnectionInfo.h"

// TarvexDB.dat: the 172-byte record, RC4-encrypted whole with the file's pass
// phrase (a build setting). Text fields are 8-bit in the thread's ANSI code
// page, zero-terminated inside their fields.
#pragma pack(push, 1)
struct DB_CONNECTION_RECORD {
    char UserID[40];
    char Password[40];
    char Server[50];
    unsigned short Port;
    char Database[40];
};
#pragma pack(pop)
static_assert(sizeof(DB_CONNECTION_RECORD) == 172, "TarvexDB.dat holds exactly 172 bytes");

class CDBConnectionInfo : public IDBConnectionInfo {
public:
    // The record takes the defaults; nothing is read yet.
    explicit CDBConnectionInfo(const std::wstring& folder);
    ~CDBConnectionInfo() override;

    // Loads the file; a missing file is written with the defaults. False when
    // an existing file cannot be read (it is left as it is) or a new one cannot be written.
    bool Open();

    std::wstring GetFolder() override { return m_folder; }
    std::wstring GetConnectionString() override;
    std::wstring GetUserID() override;
    std::wstring GetPassword() override;
    std::wstring GetServer() override;
    unsigned short GetPort() override { return m_record.Port; }
    std::wstring GetDatabase() override;
    bool SetUserID(const std::wstring& userId) override;
    bool SetPassword(const std::wstring& password) override;
    bool SetServer(const std::wstring& server) override;
    bool SetPort(unsigned short port) override;
    bool SetDatabase(const std::wstring& database) override;

    const std::wstring& GetFilePath() const { return m_path; }

private:
    bool Load();
    // Writes the whole record to a temporary file beside the file and replaces it.
    bool Save();
    bool SetField(char* field, size_t width, const std::wstring& text);

    std::wstring m_folder;
    std::wstring m_path;
    DB_CONNECTION_RECORD m_record;
};
