#pragma once
#include <memory>
#include <string>

#include "agent/accessors/IUpdateDBAccessor.h"
#include "base/db/ADODataBase.h"
#include "base/db/ADORecordset.h"

// The product-database accessor: one connection and one recordset for its
// whole life, every statement run on them one after the other.
class CUpdateDBAccessor : public IUpdateDBAccessor {
public:
    CUpdateDBAccessor(const std::wstring& connectionString, const std::wstring& user, const std::wstring& password);
    ~CUpdateDBAccessor() override;

    // Opens the connection and makes the recordset on it.
    bool Connect();
    // Creates SUPD_H, SUPD_D and the trigger TU_SUPD_H when they are missing.
    bool Initialize();

    void SetUpdateUrl(const std::wstring& url) override;
    std::wstring GetUpdaetUrl() override;
    bool GetUpdateState(const std::wstring& kind, const std::wstring& holder) override;
    void SetUpdateState(const std::wstring& kind, const std::wstring& holder, bool flag) override;
    void ExecuteQuery(const std::wstring& sql) override;
    void ClearUpdateState(const std::wstring& kind, const std::wstring& holder) override;
    void BackupDatabase(const std::wstring& database) override;
    bool IsEnableBackupDatabase(const std::wstring& database, int intervalMinutes) override;
    bool IsEnoughDiskSpace() override;
    const std::wstring& GetCustomerName() override;
    const std::wstring& GetProductNumber() override;
    const std::wstring& GetRegNumber() override;
    const std::wstring& GetKeyLockNumber() override;
    const std::wstring& GetDBVersion() override;
    const std::wstring& GetDatabaseSpace(int* databaseSize, int* freeSpace) override;
    bool GetSDBCFGField(std::wstring& PRD_CD, std::wstring& CON_CD, std::wstring& DB_FG, std::wstring& VER_FG,
                        std::wstring& SIN_FG, std::wstring& CUR_CD, std::wstring& CUR_TY, std::wstring& SETUP_DT,
                        std::wstring& DUMMY1, std::wstring& DUMMY2, std::wstring& LEVEL_CD, std::wstring& TEMP_CD,
                        std::wstring& SUMMTD_FG, std::wstring& XP_FG, std::wstring& REG_NB, std::wstring& PASS_CD,
                        std::wstring& CUST_CD, std::wstring& SUBLANG, std::wstring& FSTLANG, std::wstring& MOD_CNT,
                        std::wstring& MOD_CNT_ENC, std::wstring& KEY_LOCK_NB, std::wstring& KEY_LOCK_DT,
                        std::wstring& MOD_DT, std::wstring& PATCH_VER_FG, std::wstring& CUST_NM,
                        int& CVT_CHK) override;
    bool IsCHSMultiLang() override;

    // The server path of a backup of the database made now:
    // <folder of its first file>\<database>(yyyymmddhhmmss).bak, stamped by the server's clock.
    std::wstring GetBackFileName(const std::wstring& database);
    // Turns the server's command shell on (remembering the settings it finds) or
    // back to the settings it found. Never raises.
    void SetConfigureCmdShell(bool enable);

private:
    // Runs a statement; false leaves the error in the recordset.
    bool Run(const std::wstring& sql);
    // Runs a statement or raises CADOException with the recordset's error text.
    void RunOrRaise(const wchar_t* operation, const std::wstring& sql);
    [[noreturn]] void Raise(const wchar_t* operation, const std::wstring& message);
    void ReadText(const wchar_t* operation, const wchar_t* column, std::wstring& value);
    int ReadInt(const wchar_t* operation, const wchar_t* column);
    // The common form of the four SDBCFG getters.
    const std::wstring& GetConfigText(const wchar_t* operation, const wchar_t* column, std::wstring& member);
    bool IsBackupIntervalElapsed(const std::wstring& lastFileName, const std::wstring& database, int interval);
    void DeleteOldBackupFiles(int keep, const std::wstring& database);
    // config_value of an sp_configure option; -1 when it cannot be read.
    int ReadConfiguration(const wchar_t* option);

    std::wstring m_connectionString;
    std::wstring m_user;
    std::wstring m_password;
    bcl::database::access::ado::CADODataBase m_database;
    std::unique_ptr<bcl::database::access::ado::CADORecordset> m_recordset;
    std::wstring m_keyLockNumber;
    std::wstring m_customerName;
    std::wstring m_productNumber;
    std::wstring m_regNumber;
    std::wstring m_dbVersion;
    std::wstring m_drive;
    // What SetConfigureCmdShell(true) found, to be put back; -1: not known.
    int m_savedAdvancedOptions = -1;
    int m_savedCmdShell = -1;
};
