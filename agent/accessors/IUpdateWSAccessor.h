#pragma once
// The customer's update-management web service in web mode, as the update
// agent and the informer see it: each operation is one SOAP call of
// UpdateManagementService (the WSDL is fetched again before every call).
//
// Made by CreateUpdateWSAccessor; the creator owns it and frees it with
// SafeDelete. One thread at a time; the calling thread must have COM
// initialised and is blocked for each exchange (InstallFile up to ten minutes,
// BackupDatabase up to an hour). Failures raise CException unless an operation
// says otherwise. Texts and the list returned by reference stay valid until an
// operation writes them again or the accessor is destroyed.
#include <string>
#include <vector>

#include "agent/accessors/UpdateItemRecord.h"

class IUpdateWSAccessor {
public:
    virtual ~IUpdateWSAccessor() {}

    virtual const std::wstring& GetClientDatabaseIP() = 0;
    virtual void SetUpdateUrl(const std::wstring& url) = 0;
    // True when another holder has the lock.
    virtual bool GetUpdateState(const std::wstring& holder) = 0;
    virtual void SetUpdateState(const std::wstring& kind, const std::wstring& holder, bool flag) = 0;
    virtual std::vector<UPDATE_ITEM_RECORD>& CheckUpdate(const std::wstring& kind, const std::wstring& modules) = 0;
    virtual void DownloadFile(const std::wstring& type, const std::wstring& remotePath,
                              const std::wstring& localPath) = 0;
    virtual void InstallFile(const std::wstring& type, const std::wstring& targetPath,
                             const std::wstring& modules) = 0;
    // Never raise: false when the service did not do it, with the reason
    // ("CUpdateWSAccessor::" + operation and the fault text) in *fault.
    virtual bool ClearUpdateState(const std::wstring& holder, std::wstring* fault = nullptr) = 0;
    virtual bool ClearFile(const std::wstring& kind, std::wstring* fault = nullptr) = 0;
    virtual void BackupDatabase() = 0;
    virtual bool IsEnableBackupDatabase(unsigned int intervalMinutes) = 0;
    virtual bool CheckFreeSpaceDatabase() = 0;
    // Empty on any failure; never raise.
    virtual const std::wstring& GetCustomerName() = 0;
    virtual const std::wstring& GetProductNumber() = 0;
    virtual const std::wstring& GetRegNumber() = 0;
    virtual const std::wstring& GetKeyLockNumber() = 0;
    // False on any failure; outputs not read keep the caller's values. Never raises.
    virtual bool GetDatabaseSpace(std::wstring& drive, int* databaseSize, int* freeSpace) = 0;
    // Calls nothing: true, the outputs untouched.
    virtual bool GetSDBCFGField(std::wstring& PRD_CD, std::wstring& CON_CD, std::wstring& DB_FG,
                                std::wstring& VER_FG, std::wstring& SIN_FG, std::wstring& CUR_CD,
                                std::wstring& CUR_TY, std::wstring& SETUP_DT, std::wstring& DUMMY1,
                                std::wstring& DUMMY2, std::wstring& LEVEL_CD, std::wstring& TEMP_CD,
                                std::wstring& SUMMTD_FG, std::wstring& XP_FG, std::wstring& REG_NB,
                                std::wstring& PASS_CD, std::wstring& CUST_CD, std::wstring& SUBLANG,
                                std::wstring& FSTLANG, std::wstring& MOD_CNT, std::wstring& MOD_CNT_ENC,
                                std::wstring& KEY_LOCK_NB, std::wstring& KEY_LOCK_DT, std::wstring& MOD_DT,
                                std::wstring& PATCH_VER_FG, std::wstring& CUST_NM, int& CVT_CHK) = 0;
    // Calls nothing: always false.
    virtual bool IsCHSMultiLang() = 0;
};

// For the web server's address (host, optionally with ":port"); null when the
// service's WSDL cannot be fetched and read.
IUpdateWSAccessor* CreateUpdateWSAccessor(const std::wstring& address);
