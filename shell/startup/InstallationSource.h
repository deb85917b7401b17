#pragma once
// What the load routine asks about the installed product: the update
// informer's answers. One source is made for each load and asked from the
// loading thread only; answers are copied at once.
#include <functional>
#include <memory>
#include <string>

#include "shell/settings/ProxySettings.h"

class IInstallationSource {
public:
    virtual ~IInstallationSource() {}
    virtual std::wstring GetCustomerName() = 0;
    virtual std::wstring GetProductNumber() = 0;
    virtual std::wstring GetRegNumber() = 0;
    virtual std::wstring GetKeyLockNumber() = 0;
    virtual bool GetUpdateServerAddress(std::wstring& address) = 0;
    virtual bool GetPatchAddress(std::wstring& address) = 0;
    virtual bool IsCHSMultiLang() = 0;
};

// Makes a source by the proxy settings; null when none can be made.
using InstallationSourceFactory = std::function<std::unique_ptr<IInstallationSource>(const CProxySettings&)>;
