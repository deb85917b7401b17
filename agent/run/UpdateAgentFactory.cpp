/*
 * Builds update agents and informers with non-throwing new, so an allocation failure comes back as
 * null instead of an exception. Agents are returned as made, while informers go through a shared
 * helper that can initialise them and discard any that fail.
 */
#include "agent/run/UpdateAgentFactory.h"

#include <new>

#include "agent/run/UpdateAgent.h"
#include "agent/run/UpdateInformer.h"

namespace {

// A null informer passes through, and with initialize false the informer is returned as made. Only
// a failed Initialize deletes it, so the caller gets either a usable informer or null, never a
// half-initialised one to free.
IUpdateInformer* Initialized(CUpdateInformer* informer, bool initialize) {
    if (informer && initialize && !informer->Initialize()) {
        delete informer;
        return nullptr;
    }
    return informer;
}

}  // namespace

// The three agent overloads differ only in proxy settings: none, a host and port with a
// default-proxy flag, or a host and port with user credentials.
IUpdateAgent* CUpdateAgentFactory::CreateUpdateAgent(const std::wstring& serverUrl) {
    return new (std::nothrow) CUpdateAgent(serverUrl);
}

IUpdateAgent* CUpdateAgentFactory::CreateUpdateAgent(const std::wstring& serverUrl, const std::wstring& proxyHost,
                                                     unsigned short proxyPort, bool useDefaultProxy) {
    return new (std::nothrow) CUpdateAgent(serverUrl, proxyHost, proxyPort, useDefaultProxy);
}

IUpdateAgent* CUpdateAgentFactory::CreateUpdateAgent(const std::wstring& serverUrl, const std::wstring& proxyHost,
                                                     unsigned short proxyPort, const std::wstring& proxyUser,
                                                     const std::wstring& proxyPassword) {
    return new (std::nothrow) CUpdateAgent(serverUrl, proxyHost, proxyPort, proxyUser, proxyPassword);
}

IUpdateInformer* CUpdateAgentFactory::CreateUpdateInformer(bool initialize) {
    return Initialized(new (std::nothrow) CUpdateInformer(), initialize);
}

IUpdateInformer* CUpdateAgentFactory::CreateUpdateInformer(const std::wstring& proxyHost, unsigned short proxyPort,
                                                           bool useDefaultProxy, bool initialize) {
    return Initialized(new (std::nothrow) CUpdateInformer(proxyHost, proxyPort, useDefaultProxy), initialize);
}

IUpdateInformer* CUpdateAgentFactory::CreateUpdateInformer(const std::wstring& proxyHost, unsigned short proxyPort,
                                                           const std::wstring& proxyUser,
                                                           const std::wstring& proxyPassword, bool initialize) {
    return Initialized(new (std::nothrow) CUpdateInformer(proxyHost, proxyPort, proxyUser, proxyPassword),
                       initialize);
}
