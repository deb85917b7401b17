/*
 * Declares the informer, which owns three accessors deleted in its destructor. It also holds proxy
 * settings fixed at construction, which Initialize uses to reach the data service.
 */
#pragma once
#include <string>

#include "agent/run/IUpdateInformer.h"

class IUpdateDBAccessor;
class IUpdateWSAccessor;
class IOstraDataAccessor;

class CUpdateInformer : public IUpdateInformer {
public:
    CUpdateInformer();
    CUpdateInformer(const std::wstring& proxyHost, unsigned short proxyPort, bool useDefaultProxy);
    CUpdateInformer(const std::wstring& proxyHost, unsigned short proxyPort, const std::wstring& proxyUser,
                    const std::wstring& proxyPassword);
    ~CUpdateInformer() override;

    // The data-service accessor and the accessor of the current mode; false at
    // the first failure (what was made stays until destruction).
    bool Initialize();

    std::wstring GetCustomerName() override;
    std::wstring GetProductNumber() override;
    std::wstring GetRegNumber() override;
    std::wstring GetKeyLockNumber() override;
    bool GetDatabaseSpace(std::wstring& drive, int* databaseSize, int* freeSpace) override;
    bool GetPointMessage(std::wstring& title, std::wstring& text) override;
    bool GetUpdateServerAddress(std::wstring& address) override;
    bool GetPatchAddress(std::wstring& address) override;
    bool IsCHSMultiLang() override;

private:
    bool IsClientServer() const;

    // Only one of these two accessors is made, depending on the connection mode when Initialize
    // runs.
    IUpdateDBAccessor* m_dbAccessor = nullptr;
    IUpdateWSAccessor* m_wsAccessor = nullptr;
    IOstraDataAccessor* m_ostraAccessor = nullptr;
    // True only when a proxy constructor ran. With m_proxyUser empty, the host, port and
    // m_useDefaultProxy are used instead of credentials.
    bool m_proxy = false;
    std::wstring m_proxyHost;
    unsigned short m_proxyPort = 0;
    bool m_useDefaultProxy = false;
    std::wstring m_proxyUser;
    std::wstring m_proxyPassword;
};
