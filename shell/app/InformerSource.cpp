/*
 * Wraps an update informer chosen by the proxy settings in an installation source that forwards
 * each query to it and deletes it on destruction.
 */
#include "shell/app/InformerSource.h"

#include "agent/run/UpdateAgentFactory.h"
#include "base/core/SafeDelete.h"

CInformerSource::~CInformerSource() { SafeDelete(&m_informer); }

IUpdateInformer* CInformerSource::CreateInformer(const CProxySettings& proxy) {
    CUpdateAgentFactory factory;
    // Without a proxy the direct informer is made; with one, a non-empty user name picks the
    // credentialed form, otherwise the default-proxy flag is passed.
    if (!proxy.useProxy) return factory.CreateUpdateInformer(true);
    if (!proxy.user.empty()) {
        return factory.CreateUpdateInformer(proxy.address, proxy.port, proxy.user, proxy.password, true);
    }
    return factory.CreateUpdateInformer(proxy.address, proxy.port, proxy.useDefaultProxy, true);
}

std::unique_ptr<IInstallationSource> CInformerSource::Create(const CProxySettings& proxy) {
    IUpdateInformer* informer = CreateInformer(proxy);
    if (!informer) return nullptr;
    return std::unique_ptr<IInstallationSource>(new CInformerSource(informer));
}
