/*
 * Guards one INSTALL_IDENTITY with a critical section. Get returns a copy taken under the lock,
 * and Change runs the caller's edit while holding it.
 */
#include "shell/startup/InstallIdentity.h"

#include "base/core/ScopedLock.h"

CInstallIdentity::CInstallIdentity(const std::wstring& patchAddress) { m_identity.patchAddress = patchAddress; }

INSTALL_IDENTITY CInstallIdentity::Get() const {
    bcl::CScopedLock lock(m_lock);
    return m_identity;
}

void CInstallIdentity::Change(const std::function<void(INSTALL_IDENTITY&)>& change) {
    bcl::CScopedLock lock(m_lock);
    change(m_identity);
}
