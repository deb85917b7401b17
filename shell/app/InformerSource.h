#pragma once
// The load routine's source: an update informer made by the proxy settings
// (initialised at creation), asked on the loading thread and deleted with the source.
#include <memory>

#include "agent/run/IUpdateInformer.h"
#include "shell/startup/InstallationSource.h"

class CInformerSource : public IInstallationSource {
public:
    explicit CInformerSource(IUpdateInformer* informer) : m_informer(informer) {}
    ~CInformerSource() override;

    // Null when no informer could be made.
    static std::unique_ptr<IInstallationSource> Create(const CProxySettings& proxy);
    // An informer by the proxy settings, as every caller of the shell makes it; the caller deletes it.
    static IUpdateInformer* CreateInformer(const CProxySettings& proxy);

    std::wstring GetCustomerName() override { return m_informer->GetCustomerName(); }
    std::wstring GetProductNumber() override { return m_informer->GetProductNumber(); }
    std::wstring GetRegNumber() override { return m_informer->GetRegNumber(); }
    std::wstring GetKeyLockNumber() override { return m_informer->GetKeyLockNumber(); }
    bool GetUpdateServerAddress(std::wstring& address) override { return m_informer->GetUpdateServerAddress(address); }
    bool GetPatchAddress(std::wstring& address) override { return m_informer->GetPatchAddress(address); }
    bool IsCHSMultiLang() override { return m_informer->IsCHSMultiLang(); }

private:
    IUpdateInformer* m_informer;
};
