#pragma once
// The product database in client/server mode, as the update agent and the
// update informer see it: the update lock in SUPD_H, the update-server address
// stored there, the product's configuration in SDBCFG, the server's version and
// the database's disk space, and the database backup on the server.
//
// Made connected and with its own tables by CUpdateDBAccessorFactory; the
// creator owns it and frees it with SafeDelete. One thread at a time (it has
// no lock); every call blocks that thread for its statements. Failures raise
// bcl::database::access::ado::CADOException unless an operation says otherwise.
// Texts returned by reference stay valid until the same operation is called
// again or the accessor is destroyed.
#include <string>

class IUpdateDBAccessor {
public:
    virtual ~IUpdateDBAccessor() {}

    virtual void SetUpdateUrl(const std::wstring& url) = 0;
    virtual std::wstring GetUpdaetUrl() = 0;
    // kind "DB" or "WS" (exactly); true when another holder has the lock and
    // set it no more than 30 minutes ago. The first call inserts the row.
    virtual bool GetUpdateState(const std::wstring& kind, const std::wstring& holder) = 0;
    // flag true takes the lock for the holder when it is free, already the
    // holder's or expired, and raises when another holder keeps it; false
    // releases it only when this holder holds it.
    virtual void SetUpdateState(const std::wstring& kind, const std::wstring& holder, bool flag) = 0;
    virtual void ExecuteQuery(const std::wstring& sql) = 0;
    // Releases the holder's lock; never raises.
    virtual void ClearUpdateState(const std::wstring& kind, const std::wstring& holder) = 0;
    // Backs the database up into the folder of its files on the server.
    virtual void BackupDatabase(const std::wstring& database) = 0;
    // True when the last backup is older than the interval (or none is known);
    // when true after finding an older backup, the old backups are pruned to five.
    virtual bool IsEnableBackupDatabase(const std::wstring& database, int intervalMinutes) = 0;
    // True when the database is smaller than the free space of its drive, or
    // when no free space can be read. Never raises a database error.
    virtual bool IsEnoughDiskSpace() = 0;
    // The four SDBCFG texts: empty on any failure; never raise.
    virtual const std::wstring& GetCustomerName() = 0;
    virtual const std::wstring& GetProductNumber() = 0;
    virtual const std::wstring& GetRegNumber() = 0;
    virtual const std::wstring& GetKeyLockNumber() = 0;
    // "version(level-edition)"; empty on failure; never raises.
    virtual const std::wstring& GetDBVersion() = 0;
    // The drive letter of the database's files (empty on failure), the
    // database's size and the drive's free space in megabytes; outputs that
    // were not read keep the caller's values. Never raises.
    virtual const std::wstring& GetDatabaseSpace(int* databaseSize, int* freeSpace) = 0;
    // The first SDBCFG row; a column that cannot be read leaves its output
    // unchanged. False when the table cannot be read or has no row.
    virtual bool GetSDBCFGField(std::wstring& PRD_CD, std::wstring& CON_CD, std::wstring& DB_FG,
                                std::wstring& VER_FG, std::wstring& SIN_FG, std::wstring& CUR_CD,
                                std::wstring& CUR_TY, std::wstring& SETUP_DT, std::wstring& DUMMY1,
                                std::wstring& DUMMY2, std::wstring& LEVEL_CD, std::wstring& TEMP_CD,
                                std::wstring& SUMMTD_FG, std::wstring& XP_FG, std::wstring& REG_NB,
                                std::wstring& PASS_CD, std::wstring& CUST_CD, std::wstring& SUBLANG,
                                std::wstring& FSTLANG, std::wstring& MOD_CNT, std::wstring& MOD_CNT_ENC,
                                std::wstring& KEY_LOCK_NB, std::wstring& KEY_LOCK_DT, std::wstring& MOD_DT,
                                std::wstring& PATCH_VER_FG, std::wstring& CUST_NM, int& CVT_CHK) = 0;
    // True when CON_CD is "CHS" in any case; false on any failure.
    virtual bool IsCHSMultiLang() = 0;
};
