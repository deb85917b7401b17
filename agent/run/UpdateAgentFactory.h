#pragma once
// Makes update agents and informers. Stateless; the caller owns what it
// gets and deletes it through its virtual destructor (SafeDelete).
#include <string>

#include "agent/run/IUpdateAgent.h"
#include "agent/run/IUpdateInformer.h"

class CUpdateAgentFactory {
public:
    virtual ~CUpdateAgentFactory() {}

    // Nothing is contacted; the caller calls Initialize. Null only when the
    // agent cannot be allocated.
    IUpdateAgent* CreateUpdateAgent(const std::wstring& serverUrl);
    IUpdateAgent* CreateUpdateAgent(const std::wstring& serverUrl, const std::wstring& proxyHost,
                                    unsigned short proxyPort, bool useDefaultProxy);
    IUpdateAgent* CreateUpdateAgent(const std::wstring& serverUrl, const std::wstring& proxyHost,
                                    unsigned short proxyPort, const std::wstring& proxyUser,
                                    const std::wstring& proxyPassword);

    // With initialize true the informer is initialised at once; null when
    // that fails (nothing stays allocated).
    IUpdateInformer* CreateUpdateInformer(bool initialize);
    IUpdateInformer* CreateUpdateInformer(const std::wstring& proxyHost, unsigned short proxyPort,
                                          bool useDefaultProxy, bool initialize);
    IUpdateInformer* CreateUpdateInformer(const std::wstring& proxyHost, unsigned short proxyPort,
                                          const std::wstring& proxyUser, const std::wstring& proxyPassword,
                                          bool initialize);
};
