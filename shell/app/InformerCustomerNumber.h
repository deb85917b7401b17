#pragma once
// The refresh's informer: a source made by the proxy settings, asked for the
// customer number and let go.
#include "shell/startup/InstallationSource.h"
#include "shell/settings/OptionRefresh.h"

class CInformerCustomerNumber : public ICustomerNumberSource {
public:
    explicit CInformerCustomerNumber(InstallationSourceFactory factory) : m_factory(std::move(factory)) {}
    bool GetCustomerNumber(const CProxySettings& proxy, std::wstring* number) override;

private:
    InstallationSourceFactory m_factory;
};
