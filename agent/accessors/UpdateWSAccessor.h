/*
 * Declares the SOAP accessor for the customer update web service. It keeps no client between
 * calls, only the WSDL address built from the host and members holding the last answers. Several
 * getters return those members by reference, so a caller must copy whatever it keeps past the next
 * call. Errors are raised as CException, except where a method returns a bool or empty text
 * instead, as the Clear calls, the four text getters and GetDatabaseSpace do.
 */
#pragma once
#include <windows.h>
#include <oaidl.h>

#include <string>
#include <vector>

#include "agent/accessors/IUpdateWSAccessor.h"

// The customer web-service accessor: every operation makes its own SOAP client,
// reads the service's WSDL and makes one call.
class CUpdateWSAccessor : public IUpdateWSAccessor {
public:
    // address: the web server's host, optionally with ":port".
    explicit CUpdateWSAccessor(const std::wstring& address);

    // True when the service's WSDL can be fetched and read.
    bool Probe();
    // The full WSDL URL built by the constructor, not the address it was given.
    const std::wstring& GetWsdlAddress() const { return m_wsdl; }

    const std::wstring& GetClientDatabaseIP() override;
    void SetUpdateUrl(const std::wstring& url) override;
    bool GetUpdateState(const std::wstring& holder) override;
    void SetUpdateState(const std::wstring& kind, const std::wstring& holder, bool flag) override;
    // The returned list is m_updateList, cleared and refilled by each call.
    std::vector<UPDATE_ITEM_RECORD>& CheckUpdate(const std::wstring& kind, const std::wstring& modules) override;
    void DownloadFile(const std::wstring& type, const std::wstring& remotePath,
                      const std::wstring& localPath) override;
    void InstallFile(const std::wstring& type, const std::wstring& targetPath, const std::wstring& modules) override;
    // Never raises: gives false, with the fault text in *fault when fault is not null.
    bool ClearUpdateState(const std::wstring& holder, std::wstring* fault = nullptr) override;
    bool ClearFile(const std::wstring& kind, std::wstring* fault = nullptr) override;
    void BackupDatabase() override;
    bool IsEnableBackupDatabase(unsigned int intervalMinutes) override;
    bool CheckFreeSpaceDatabase() override;
    const std::wstring& GetCustomerName() override;
    const std::wstring& GetProductNumber() override;
    const std::wstring& GetRegNumber() override;
    const std::wstring& GetKeyLockNumber() override;
    // Gives false when the call or the parse fails.
    bool GetDatabaseSpace(std::wstring& drive, int* databaseSize, int* freeSpace) override;
    bool GetSDBCFGField(std::wstring& PRD_CD, std::wstring& CON_CD, std::wstring& DB_FG, std::wstring& VER_FG,
                        std::wstring& SIN_FG, std::wstring& CUR_CD, std::wstring& CUR_TY, std::wstring& SETUP_DT,
                        std::wstring& DUMMY1, std::wstring& DUMMY2, std::wstring& LEVEL_CD, std::wstring& TEMP_CD,
                        std::wstring& SUMMTD_FG, std::wstring& XP_FG, std::wstring& REG_NB, std::wstring& PASS_CD,
                        std::wstring& CUST_CD, std::wstring& SUBLANG, std::wstring& FSTLANG, std::wstring& MOD_CNT,
                        std::wstring& MOD_CNT_ENC, std::wstring& KEY_LOCK_NB, std::wstring& KEY_LOCK_DT,
                        std::wstring& MOD_DT, std::wstring& PATCH_VER_FG, std::wstring& CUST_NM,
                        int& CVT_CHK) override;
    // The service has no call for this, so the answer is always false.
    bool IsCHSMultiLang() override { return false; }

private:
    // One exchange: a fresh client, the WSDL, the time-out (0: the client's
    // default), the call. Raises CException with "CUpdateWSAccessor::" + operation.
    void Invoke(const wchar_t* operation, VARIANT* result, VARIANT* arg1 = nullptr, VARIANT* arg2 = nullptr,
                VARIANT* arg3 = nullptr, int timeoutMs = 0);
    // The answer as text, empty for no answer; raises when the answer can't be made text.
    std::wstring CallText(const wchar_t* operation, VARIANT* arg1 = nullptr, VARIANT* arg2 = nullptr);
    // The answer as a bool; non-boolean answers are converted and raise when they can't be.
    bool CallBool(const wchar_t* operation, VARIANT* arg1 = nullptr);
    void CallVoid(const wchar_t* operation, VARIANT* arg1 = nullptr, VARIANT* arg2 = nullptr, VARIANT* arg3 = nullptr,
                  int timeoutMs = 0);
    // The answer text kept in m_answer, empty on any failure.
    const std::wstring& GetAnswerText(const wchar_t* operation);
    // A call without result whose failure is given back instead of raised.
    bool CallQuietly(const wchar_t* operation, const std::wstring& argument, std::wstring* fault);
    // Both parsers read rows under //NewDataSet/Table and raise CException with their own source.
    void ParseUpdList(const std::wstring& answer);
    void ParseDatabaseSpace(const std::wstring& answer, std::wstring& drive, int* databaseSize, int* freeSpace);

    // Rows of the last CheckUpdate.
    std::vector<UPDATE_ITEM_RECORD> m_updateList;
    // The last non-empty database address.
    std::wstring m_databaseIP;
    // Shared by the four text getters.
    std::wstring m_answer;
    // Set once by the constructor and read by every call.
    std::wstring m_wsdl;
};
