#pragma once
// Access to the maker's data web service "OstraDataService".
#include <windows.h>

#include <string>

// The data-service calls, whatever binding carries them. Every call is
// synchronous on the caller's thread and raises
// bcl::common::exception::CException on failure. The accessor is used by one
// thread at a time. The owner deletes it with SafeDelete.
class IOstraDataAccessor {
public:
    virtual ~IOstraDataAccessor() {}
    // Fields PJT_CD, PRD_CD, CON_CD, FSTLANG, SUBLANG, DUMMY1, KEYLOCK_ST, CUST_NM, CUST_TAXREG.
    virtual void GetProductInfo(const std::wstring& keyLock, const std::wstring& serviceCode,
                                std::wstring& projectCode, std::wstring& productCode,
                                std::wstring& configCode, std::wstring& firstLanguage,
                                std::wstring& subLanguage, std::wstring& dummy,
                                std::wstring& keyLockState, std::wstring& customerName,
                                std::wstring& customerTaxNumber) = 0;
    // The four text operations return the accessor's last text, valid until the
    // next of them on the same accessor.
    virtual const wchar_t* GetModuleInfo(const std::wstring& keyLock, const std::wstring& serviceCode) = 0;
    virtual const wchar_t* GetPrivateFileInfo(const std::wstring& keyLock, const std::wstring& serviceCode) = 0;
    // Fields DATE, TITLE, POINT_MSG.
    virtual void GetPointMessage(int productType, std::wstring& date, std::wstring& title,
                                 std::wstring& message) = 0;
    // The URL_ADDR field of the answer.
    virtual const wchar_t* GetUpdateAddress(const std::wstring& keyLock, const std::wstring& serviceCode) = 0;
    virtual const wchar_t* GetPatchAddress(const std::wstring& serviceCode) = 0;
    // Upgrade-history records, sent encrypted. The answer to record 1 is the
    // history key that heads every later record 2 and 3 of this accessor.
    virtual void SetUpgradeHistory1(const std::wstring& customerNumber, const std::wstring& productCode,
                                    const std::wstring& configCode, const std::wstring& firstLanguage,
                                    const std::wstring& subLanguage, const std::wstring& computerName,
                                    const std::wstring& ipAddresses, const std::wstring& subnetMask,
                                    const std::wstring& macAddress, const std::wstring& databaseServer,
                                    const std::wstring& databaseKind, const std::wstring& windowsName,
                                    const std::wstring& databaseVersion, const std::wstring& memorySize,
                                    const std::wstring& processorName) = 0;
    virtual void SetUpgradeHistory2(const std::wstring& keyLock, const std::wstring& productCode,
                                    const std::wstring& module, int scripts, int newFiles) = 0;
    virtual void SetUpgradeHistory3(const std::wstring& keyLock, const std::wstring& productCode,
                                    const std::wstring& module, const std::wstring& scriptName) = 0;
};

// The three ways to the service, tried in this order when the accessor is made.
enum OSTRA_BINDING {
    OSTRA_BINDING_SOAP = 0,         // our SOAP client, driven by the WSDL
    OSTRA_BINDING_QUORRIN = 1,      // the COM object OstraAccessor of Quorrin
    OSTRA_BINDING_OSTRABRIDGE = 2,  // the outside component Ostrabridge
};

class COstraDataAccessorFactory {
public:
    // Each returns null when wsdl is null or no binding answers the probe.
    static IOstraDataAccessor* CreateInstance(const wchar_t* wsdl);
    static IOstraDataAccessor* CreateInstance(const wchar_t* wsdl, const wchar_t* proxyHost,
                                              unsigned short proxyPort, bool useDefaultProxy);
    static IOstraDataAccessor* CreateInstance(const wchar_t* wsdl, const wchar_t* proxyHost,
                                              unsigned short proxyPort, const wchar_t* proxyUser,
                                              const wchar_t* proxyPassword);
};

struct OSTRA_OPERATION_TEXTS;
struct OSTRA_CALL;
class ISoapAccessor;

// The accessor behind IOstraDataAccessor. Initialize picks the first binding
// whose probe "GetCurrentTimeOfServer" answers and keeps it for the accessor's
// life. COM objects are made, used and released on the thread of each call (and
// of the probe), never handed between threads.
class COstraDataAccessor : public IOstraDataAccessor {
public:
    COstraDataAccessor(const wchar_t* wsdl, bool proxyOn, const wchar_t* proxyHost, unsigned short proxyPort,
                       bool useDefaultProxy, const wchar_t* proxyUser, const wchar_t* proxyPassword);
    ~COstraDataAccessor() override;

    // Never raises; false when no binding answers.
    bool Initialize();
    OSTRA_BINDING GetBinding() const { return m_binding; }
    const std::wstring& GetHistoryKey() const { return m_historyKey; }

    void GetProductInfo(const std::wstring& keyLock, const std::wstring& serviceCode, std::wstring& projectCode,
                        std::wstring& productCode, std::wstring& configCode, std::wstring& firstLanguage,
                        std::wstring& subLanguage, std::wstring& dummy, std::wstring& keyLockState,
                        std::wstring& customerName, std::wstring& customerTaxNumber) override;
    const wchar_t* GetModuleInfo(const std::wstring& keyLock, const std::wstring& serviceCode) override;
    const wchar_t* GetPrivateFileInfo(const std::wstring& keyLock, const std::wstring& serviceCode) override;
    void GetPointMessage(int productType, std::wstring& date, std::wstring& title,
                         std::wstring& message) override;
    const wchar_t* GetUpdateAddress(const std::wstring& keyLock, const std::wstring& serviceCode) override;
    const wchar_t* GetPatchAddress(const std::wstring& serviceCode) override;
    void SetUpgradeHistory1(const std::wstring& customerNumber, const std::wstring& productCode,
                            const std::wstring& configCode, const std::wstring& firstLanguage,
                            const std::wstring& subLanguage, const std::wstring& computerName,
                            const std::wstring& ipAddresses, const std::wstring& subnetMask,
                            const std::wstring& macAddress, const std::wstring& databaseServer,
                            const std::wstring& databaseKind, const std::wstring& windowsName,
                            const std::wstring& databaseVersion, const std::wstring& memorySize,
                            const std::wstring& processorName) override;
    void SetUpgradeHistory2(const std::wstring& keyLock, const std::wstring& productCode,
                            const std::wstring& module, int scripts, int newFiles) override;
    void SetUpgradeHistory3(const std::wstring& keyLock, const std::wstring& productCode,
                            const std::wstring& module, const std::wstring& scriptName) override;

    // Data-set parsers: the first "//NewDataSet/Table" and its fields in order; a
    // missing field ends the copy (earlier outputs stay set). No table or no XML
    // raises CException with the parser's source and message.
    static void ParseProductInfo(const std::wstring& xml, std::wstring* const outputs[9]);
    static void ParsePointMessage(const std::wstring& xml, std::wstring& date, std::wstring& title,
                                  std::wstring& message);
    static void ParseUpdateAddress(const std::wstring& xml, std::wstring& address);

private:
    bool TrySoapBinding();
    bool TryOstrabridgeBinding();
    void ApplyProxy(ISoapAccessor* soap) const;
    // One service operation on the current binding; returns the answer text.
    std::wstring Invoke(const OSTRA_OPERATION_TEXTS& texts, const OSTRA_CALL& call);
    std::wstring InvokeSoap(const OSTRA_OPERATION_TEXTS& texts, const OSTRA_CALL& call);
    // Builds the envelope of a history record; raises the operation's failure when it cannot.
    std::wstring MakeEnvelope(const OSTRA_OPERATION_TEXTS& texts, const std::wstring& record) const;

    std::wstring m_lastText;
    std::wstring m_wsdl;
    bool m_proxyOn;
    std::wstring m_proxyHost;
    unsigned short m_proxyPort;
    bool m_useDefaultProxy;
    std::wstring m_historyKey;
    std::wstring m_proxyUser;
    std::wstring m_proxyPassword;
    OSTRA_BINDING m_binding = OSTRA_BINDING_SOAP;
};
