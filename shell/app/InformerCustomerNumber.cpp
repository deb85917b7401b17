/*
 * Asks a source built from the proxy settings for the customer number; the source is destroyed
 * when the call returns.
 */
#include "shell/app/InformerCustomerNumber.h"

bool CInformerCustomerNumber::GetCustomerNumber(const CProxySettings& proxy, std::wstring* number) {
    std::unique_ptr<IInstallationSource> source = m_factory ? m_factory(proxy) : nullptr;
    if (!source || !number) return false;
    *number = source->GetKeyLockNumber();
    return true;
}
